// Reads a table with programs we did not write — Python dbfread and Perl XBase — so that
// tests see our files as other programs see them. Each returns the live records in file
// order, one line per record: the values as the program gives them, separated by tabs
// (memos as their text). A reader that fails returns a single line starting with "ERROR".
// A test that runs a program from outside the tree says so in its name, which gives it a CTest
// label (tests/label_tests.cmake); the readers here check that it does.
#pragma once

#include <string>
#include <vector>

namespace testing_util {

// Fails the running test unless its suite or test name holds `program` ("Postgres", "Sqlite",
// "Perl", "Python"), the word its label is made from. Outside a test it does nothing.
void ExpectNamedForProgram(const std::string& program);

std::vector<std::string> ReadWithDbfread(const std::string& table);
// dbfread reading the text in the code page it takes from the table's language byte: the first
// line is the codec it chose, the text comes as UTF-8. dbfread knows only 32-byte field
// descriptors; those of a dBASE 7 table are handed to it in that layout, all else is its own.
std::vector<std::string> ReadWithDbfreadInItsCodePage(const std::string& table);
std::vector<std::string> ReadWithXBase(const std::string& table);
// The live records in the order of an .ndx index, or of the tag `tag` of an .mdx, as Perl XBase
// walks it.
std::vector<std::string> ReadWithXBaseIndex(const std::string& table, const std::string& index,
                                            const std::string& tag = {});

}  // namespace testing_util
