// The engine's messages as the window shows them. The engine, the dataset framework and the
// platform report in English, and the command line and the logs keep those texts; the German
// window shows them in German through a table keyed by the engine's own message formats (their
// placeholders match any value, which the German text takes over). A message the table does not
// know, and every message in a window of another language, is shown as it is.
#pragma once

#include <QString>

#include <exception>
#include <string_view>

namespace app {

// The text of an engine message for the window's language (language.h).
QString EngineText(std::string_view message);
QString EngineText(const std::exception& error);

// The German text of an engine message, or an empty string when the table does not know it.
QString GermanEngineText(std::string_view message);

}  // namespace app
