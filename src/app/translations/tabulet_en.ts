<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="de">
<context>
    <name>app::TAboutBox</name>
    <message>
        <source>Über das Programm</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>Zeigt und bearbeitet dBASE- und FoxPro-Tabellen und speichert sie als HTML-Seite.</source>
        <translation>Shows and edits dBASE and FoxPro tables and saves them as an HTML page.</translation>
    </message>
    <message>
        <source>Lizenz: Alle Rechte bei den Entwicklern von Zorvik Tabulet.</source>
        <translation>Licence: all rights reserved by the developers of Zorvik Tabulet.</translation>
    </message>
</context>
<context>
    <name>app::TBrowseControls</name>
    <message>
        <source>Physisch</source>
        <translation>Physical</translation>
    </message>
    <message>
        <source>Das Zeichen U+%1 gibt es im Zeichensatz der Tabelle nicht.</source>
        <translation>The table&apos;s code page has no character U+%1.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; ist keine Zahl.</source>
        <translation>&quot;%1&quot; is not a number.</translation>
    </message>
    <message>
        <source>Nicht gefunden: %1</source>
        <translation>Not found: %1</translation>
    </message>
    <message>
        <source>Keine weitere Fundstelle.</source>
        <translation>No further match.</translation>
    </message>
    <message>
        <source>Datensatz %1 wird nicht angezeigt: es gibt ihn nicht, er ist gelöscht oder der Filter schließt ihn aus.</source>
        <translation>Record %1 is not shown: it does not exist, it is deleted or the filter leaves it out.</translation>
    </message>
    <message>
        <source>Wert im Schlüssel %1:</source>
        <translation>Value in the key %1:</translation>
    </message>
    <message>
        <source>Anfang des Werts in der Spalte %1:</source>
        <translation>Beginning of the value in the column %1:</translation>
    </message>
    <message>
        <source>Suchen</source>
        <translation>Find</translation>
    </message>
    <message>
        <source>Gehe zu Datensatz</source>
        <translation>Go to record</translation>
    </message>
    <message>
        <source>Physische Datensatznummer (1 bis %1):</source>
        <translation>Physical record number (1 to %1):</translation>
    </message>
    <message>
        <source>&quot;%1&quot; ist keine Datensatznummer.</source>
        <translation>&quot;%1&quot; is not a record number.</translation>
    </message>
    <message>
        <source>Treffer: 0</source>
        <translation>Matches: 0</translation>
    </message>
    <message>
        <source>Datensatz %1 von %2</source>
        <translation>Record %1 of %2</translation>
    </message>
    <message>
        <source>Treffer: %1</source>
        <translation>Matches: %1</translation>
    </message>
    <message>
        <source>Datensatz Nr. %1 (gefiltert)</source>
        <translation>Record no. %1 (filtered)</translation>
    </message>
    <message>
        <source>Datensatz ≈%1 von ≈%2</source>
        <translation>Record ≈%1 of ≈%2</translation>
    </message>
    <message>
        <source>Für vorübergehende Indexe gibt es keinen Ordner.</source>
        <translation>There is no folder for temporary indexes.</translation>
    </message>
    <message>
        <source>Für das Feld %1 gibt es keinen Index. Einen vorübergehenden anlegen? Er liegt außerhalb des Tabellenordners und wird entfernt, sobald die Tabelle geschlossen wird.</source>
        <translation>The field %1 has no index. Make a temporary one? It is kept outside the table's folder and removed once the table is closed.</translation>
    </message>
</context>
<context>
    <name>app::TCodePageBox</name>
    <message>
        <source>US (DOS)</source>
        <translation>US (DOS)</translation>
    </message>
    <message>
        <source>Westeuropäisch (DOS)</source>
        <translation>Western European (DOS)</translation>
    </message>
    <message>
        <source>Mitteleuropäisch (DOS)</source>
        <translation>Central European (DOS)</translation>
    </message>
    <message>
        <source>Türkisch (DOS)</source>
        <translation>Turkish (DOS)</translation>
    </message>
    <message>
        <source>Isländisch (DOS)</source>
        <translation>Icelandic (DOS)</translation>
    </message>
    <message>
        <source>Nordisch (DOS)</source>
        <translation>Nordic (DOS)</translation>
    </message>
    <message>
        <source>Kyrillisch (DOS)</source>
        <translation>Cyrillic (DOS)</translation>
    </message>
    <message>
        <source>Thailändisch</source>
        <translation>Thai</translation>
    </message>
    <message>
        <source>Japanisch</source>
        <translation>Japanese</translation>
    </message>
    <message>
        <source>Chinesisch, vereinfacht</source>
        <translation>Chinese, simplified</translation>
    </message>
    <message>
        <source>Koreanisch</source>
        <translation>Korean</translation>
    </message>
    <message>
        <source>Chinesisch, traditionell</source>
        <translation>Chinese, traditional</translation>
    </message>
    <message>
        <source>Mitteleuropäisch (Windows)</source>
        <translation>Central European (Windows)</translation>
    </message>
    <message>
        <source>Kyrillisch (Windows)</source>
        <translation>Cyrillic (Windows)</translation>
    </message>
    <message>
        <source>Westeuropäisch (Windows)</source>
        <translation>Western European (Windows)</translation>
    </message>
    <message>
        <source>Griechisch (Windows)</source>
        <translation>Greek (Windows)</translation>
    </message>
    <message>
        <source>Türkisch (Windows)</source>
        <translation>Turkish (Windows)</translation>
    </message>
    <message>
        <source>Hebräisch (Windows)</source>
        <translation>Hebrew (Windows)</translation>
    </message>
    <message>
        <source>Arabisch (Windows)</source>
        <translation>Arabic (Windows)</translation>
    </message>
    <message>
        <source>Baltisch (Windows)</source>
        <translation>Baltic (Windows)</translation>
    </message>
    <message>
        <source>Unicode (UTF-8)</source>
        <translation>Unicode (UTF-8)</translation>
    </message>
    <message>
        <source>(erkannt)</source>
        <translation>(detected)</translation>
    </message>
    <message>
        <source>Automatisch (%1)</source>
        <translation>Automatic (%1)</translation>
    </message>
    <message>
        <source>(vermutet)</source>
        <translation>(guessed)</translation>
    </message>
</context>
<context>
    <name>app::TColorPicker</name>
    <message>
        <source>Schwarz</source>
        <translation>Black</translation>
    </message>
    <message>
        <source>Kastanienbraun</source>
        <translation>Maroon</translation>
    </message>
    <message>
        <source>Grün</source>
        <translation>Green</translation>
    </message>
    <message>
        <source>Olivgrün</source>
        <translation>Olive</translation>
    </message>
    <message>
        <source>Marineblau</source>
        <translation>Navy</translation>
    </message>
    <message>
        <source>Violett</source>
        <translation>Purple</translation>
    </message>
    <message>
        <source>Blaugrün</source>
        <translation>Teal</translation>
    </message>
    <message>
        <source>Grau</source>
        <translation>Grey</translation>
    </message>
    <message>
        <source>Silber</source>
        <translation>Silver</translation>
    </message>
    <message>
        <source>Rot</source>
        <translation>Red</translation>
    </message>
    <message>
        <source>Hellgrün</source>
        <translation>Lime</translation>
    </message>
    <message>
        <source>Gelb</source>
        <translation>Yellow</translation>
    </message>
    <message>
        <source>Blau</source>
        <translation>Blue</translation>
    </message>
    <message>
        <source>Fuchsie</source>
        <translation>Fuchsia</translation>
    </message>
    <message>
        <source>Hellblau</source>
        <translation>Aqua</translation>
    </message>
    <message>
        <source>Weiß</source>
        <translation>White</translation>
    </message>
    <message>
        <source>Benutzerdefiniert…</source>
        <translation>Custom…</translation>
    </message>
</context>
<context>
    <name>app::TDBNavigator</name>
    <message>
        <source>Erster Datensatz</source>
        <translation>First record</translation>
    </message>
    <message>
        <source>Vorheriger Datensatz</source>
        <translation>Prior record</translation>
    </message>
    <message>
        <source>Nächster Datensatz</source>
        <translation>Next record</translation>
    </message>
    <message>
        <source>Letzter Datensatz</source>
        <translation>Last record</translation>
    </message>
    <message>
        <source>Datensatz einfügen</source>
        <translation>Insert record</translation>
    </message>
    <message>
        <source>Datensatz löschen</source>
        <translation>Delete record</translation>
    </message>
    <message>
        <source>Datensatz bearbeiten</source>
        <translation>Edit record</translation>
    </message>
    <message>
        <source>Änderung speichern</source>
        <translation>Post edit</translation>
    </message>
    <message>
        <source>Änderung verwerfen</source>
        <translation>Cancel edit</translation>
    </message>
    <message>
        <source>Daten aktualisieren</source>
        <translation>Refresh data</translation>
    </message>
    <message>
        <source>Datensatz löschen?</source>
        <translation>Delete record?</translation>
    </message>
</context>
<context>
    <name>app::TDialogs</name>
    <message>
        <source>DBASE Datenbank (*.dbf)</source>
        <translation>dBASE tables (*.dbf)</translation>
    </message>
    <message>
        <source>HTML Dateien (*.htm *.html)</source>
        <translation>HTML files (*.htm *.html)</translation>
    </message>
    <message>
        <source>Die Änderung des Datensatzes konnte nicht gespeichert werden:</source>
        <translation>The change to the record could not be saved:</translation>
    </message>
    <message>
        <source>Zurück zum Datensatz</source>
        <translation>Back to the record</translation>
    </message>
    <message>
        <source>Änderung verwerfen</source>
        <translation>Discard the change</translation>
    </message>
</context>
<context>
    <name>app::TGridModel</name>
    <message>
        <source>(binär, %1 Bytes)</source>
        <translation>(binary, %1 bytes)</translation>
    </message>
    <message>
        <source>(Memodatei fehlt)</source>
        <translation>(memo file missing)</translation>
    </message>
    <message>
        <source>Die Auswahl ist zu groß zum Kopieren: %1 Zellen, höchstens %2 gehen in die Zwischenablage.</source>
        <translation>The selection is too large to copy: %1 cells; the clipboard takes at most %2.</translation>
    </message>
    <message>
        <source>Zum Kopieren mehrerer Zeilen muss der geänderte Datensatz erst gespeichert oder verworfen werden.</source>
        <translation>To copy several rows, save or discard the changed record first.</translation>
    </message>
    <message>
        <source>Die Auswahl ist zu groß zum Kopieren: mehr als %1 Zeichen.</source>
        <translation>The selection is too large to copy: more than %1 characters.</translation>
    </message>
    <message>
        <source>Gelöscht</source>
        <translation>Deleted</translation>
    </message>
</context>
<context>
    <name>app::TMainForm</name>
    <message>
        <source>Die Memodatei der Tabelle %1 fehlt. Ohne Memos öffnen? Die Memofelder bleiben dann leer und können nicht geändert werden.</source>
        <translation>The memo file of the table %1 is missing. Open it without memos? The memo fields then stay empty and cannot be changed.</translation>
    </message>
    <message>
        <source>Tabellenstruktur...</source>
        <translation>Table structure...</translation>
    </message>
    <message>
        <source>DBF Datei Öffnen...</source>
        <translation>Open DBF file...</translation>
    </message>
    <message>
        <source>HTML Datei Speichern...</source>
        <translation>Save HTML file...</translation>
    </message>
    <message>
        <source>Beenden</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>HTML-Title:</source>
        <translation>HTML title:</translation>
    </message>
    <message>
        <source>Rand in der Zelle um den Text:</source>
        <translation>Padding around the cell text:</translation>
    </message>
    <message>
        <source>Rahmenbreite:</source>
        <translation>Border width:</translation>
    </message>
    <message>
        <source>Rahmenfarbe:</source>
        <translation>Border colour:</translation>
    </message>
    <message>
        <source>Zellhintergrundfarbe:</source>
        <translation>Cell background colour:</translation>
    </message>
    <message>
        <source>Datenbank</source>
        <translation>Database</translation>
    </message>
    <message>
        <source>HTML-Datei nach dem Erstellen öffnen</source>
        <translation>Open the HTML file once it is written</translation>
    </message>
    <message>
        <source>Über das Programm</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Zeichensatz:</source>
        <translation>Code page:</translation>
    </message>
    <message>
        <source>Die Tabelle %1 kann nicht geöffnet werden: %2</source>
        <translation>The table %1 cannot be opened: %2</translation>
    </message>
    <message>
        <source>ihr Dateikopf nennt eine Kopf- oder Satzlänge von 0.</source>
        <translation>its header gives a header or record length of 0.</translation>
    </message>
    <message>
        <source>Die Memodatei %1 ist beschädigt: %2 Memos in %3 Datensätzen zeigen hinter ihr Ende; ihre Zellen bleiben leer.</source>
        <translation>The memo file %1 is damaged: %2 memos in %3 records point past its end; their cells stay empty.</translation>
    </message>
    <message>
        <source>(Geprüft wurden die ersten %1 Datensätze.)</source>
        <translation>(The first %1 records were checked.)</translation>
    </message>
    <message>
        <source>Die Seite würde die Tabellendatei %1 überschreiben.</source>
        <translation>The page would overwrite the table file %1.</translation>
    </message>
    <message>
        <source>HTML-Datei wird geschrieben...</source>
        <translation>Writing the HTML file...</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Level %1</source>
        <translation>Level %1</translation>
    </message>
    <message>
        <source>Codepage %1</source>
        <translation>Code page %1</translation>
    </message>
    <message>
        <source>Memodatei fehlt: Memos nicht verfügbar</source>
        <translation>Memo file missing: memos not available</translation>
    </message>
    <message>
        <source>Nur lesen: die Datei ist schreibgeschützt</source>
        <translation>Read only: the file is write-protected</translation>
    </message>
    <message>
        <source>Nur lesen: der gewählte Zeichensatz ist nicht der der Tabelle</source>
        <translation>Read only: the chosen code page is not the table&apos;s</translation>
    </message>
    <message>
        <source>Achtung: %1</source>
        <translation>Attention: %1</translation>
    </message>
    <message>
        <source>Wiederherstellen</source>
        <translation>Recall</translation>
    </message>
    <message>
        <source>Sortierung:</source>
        <translation>Order:</translation>
    </message>
    <message>
        <source>Gelöschte anzeigen</source>
        <translation>Show deleted</translation>
    </message>
    <message>
        <source>Filter:</source>
        <translation>Filter:</translation>
    </message>
    <message>
        <source>Ausdruck, z. B. BETRAG &gt; 100</source>
        <translation>Expression, e.g. AMOUNT &gt; 100</translation>
    </message>
    <message>
        <source>Suchen</source>
        <translation>Find</translation>
    </message>
    <message>
        <source>Weitersuchen</source>
        <translation>Find next</translation>
    </message>
    <message>
        <source>Gehe zu Datensatz</source>
        <translation>Go to record</translation>
    </message>
</context>
<context>
    <name>app::TStructureDialog</name>
    <message>
        <source>(gewählt; die Tabelle nennt %1)</source>
        <translation>(chosen; the table names %1)</translation>
    </message>
    <message>
        <source>(gewählt; die Tabelle nennt keinen)</source>
        <translation>(chosen; the table names none)</translation>
    </message>
    <message>
        <source>(Vorgabe; die Tabelle nennt keinen)</source>
        <translation>(default; the table names none)</translation>
    </message>
    <message>
        <source>keine</source>
        <translation>none</translation>
    </message>
    <message>
        <source>(fehlt)</source>
        <translation>(missing)</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Typ</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>Art</source>
        <translation>Kind</translation>
    </message>
    <message>
        <source>Größe</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>Dezimalstellen</source>
        <translation>Decimals</translation>
    </message>
    <message>
        <source>primär</source>
        <translation>primary</translation>
    </message>
    <message>
        <source>eindeutig</source>
        <translation>unique</translation>
    </message>
    <message>
        <source>absteigend</source>
        <translation>descending</translation>
    </message>
    <message>
        <source>der Dateikopf nennt %1 Datensätze, die Datei enthält %2</source>
        <translation>the header gives %1 records, the file holds %2</translation>
    </message>
    <message>
        <source>Tabellenstruktur</source>
        <translation>Table structure</translation>
    </message>
    <message>
        <source>Datei:</source>
        <translation>File:</translation>
    </message>
    <message>
        <source>Tabellenebene:</source>
        <translation>Table level:</translation>
    </message>
    <message>
        <source>%1 (Level %2), Versionsbyte %3</source>
        <translation>%1 (level %2), version byte %3</translation>
    </message>
    <message>
        <source>Zeichensatz:</source>
        <translation>Code page:</translation>
    </message>
    <message>
        <source>Treiberbyte:</source>
        <translation>Driver byte:</translation>
    </message>
    <message>
        <source>Datensätze:</source>
        <translation>Records:</translation>
    </message>
    <message>
        <source>Memodatei:</source>
        <translation>Memo file:</translation>
    </message>
    <message>
        <source>Felder:</source>
        <translation>Fields:</translation>
    </message>
    <message>
        <source>Indizes:</source>
        <translation>Indexes:</translation>
    </message>
</context>
</TS>
