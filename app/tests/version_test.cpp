// The command-line split and the version record read back from program files.

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "app_tests.hpp"
#include "platform/command_line.hpp"
#include "platform/version_info.hpp"
#include "platform/version_record_posix.hpp"

using platform::ParamString;
using platform::VersionInformation;

// QTest runs the private slots as tests. A slot ending in _data fills the rows for the slot of the
// same name without the suffix. The tests share no members, so each can be run alone.
class VersionTest : public QObject {
    Q_OBJECT
private slots:
    void splitsCommandLines_data()
    {
        // QFETCH finds a column by the name of the variable it declares, so renaming a column
        // means renaming the variable in the test too.
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("tokens");
        QTest::newRow("quoted path with a blank") << "\"C:\\Program Files\\k.exe\" /x"
                                                  << QStringList{"C:\\Program Files\\k.exe", "/x"};
        QTest::newRow("two blanks") << "a  b" << QStringList{"a", "b"};
        // The backslash keeps the quote from ending the token, but both characters stay in it: the
        // first token is a\"b, backslash included.
        QTest::newRow("escaped quote stays") << "\"a\\\"b\" c" << QStringList{"a\\\"b", "c"};
        // An opening quote without a partner costs the whole rest of the line: no token is
        // expected, not even abc.
        QTest::newRow("unterminated quote") << "\"abc def" << QStringList{};
        // A closing quote ends the token even when no blank follows.
        QTest::newRow("quote then text") << "\"ab\"cd" << QStringList{"ab", "cd"};
        // Since empty quotes give no token, later positions move up: b is Item(1), not Item(2).
        QTest::newRow("empty quotes dropped") << "a \"\" b" << QStringList{"a", "b"};
        QTest::newRow("tab is no separator") << "a\tb c" << QStringList{"a\tb", "c"};
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("trailing blank") << "a " << QStringList{"a"};
    }
    void splitsCommandLines()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, tokens);
        const ParamString split(line.toStdWString());
        QCOMPARE(split.Count(), tokens.size());
        // A wrong count has already ended the test one line above, so the index is valid in both
        // lists.
        for (int i = 0; i < tokens.size(); ++i) QCOMPARE(QString::fromStdWString(split.Item(i)), tokens[i]);
        // One past the end must give an empty string, not fail. For an empty line that is Item(0).
        QVERIFY(split.Item(split.Count()).empty());
        QVERIFY(split.Item(-1).empty());
    }

    void itemOutsideTheTokensIsEmpty()
    {
        const ParamString split(L"a b c");
        QCOMPARE(split.Count(), 3);
        QVERIFY(split.Item(5).empty());
        QVERIFY(split.Item(-1).empty());
    }

    // The arguments quoted back into one line split into the same arguments.
    void quotedArgumentsSplitBack()
    {
        // Two of the arguments hold a blank. Joined without quotes they would split into five
        // tokens instead of three.
        const std::vector<std::string> args{"/opt/my tools/kelvaro", "-x", "two words"};
        const ParamString split(platform::QuoteCommandLine(args));
        QCOMPARE(split.Count(), 3);
        QCOMPARE(split.Item(0), std::wstring(L"/opt/my tools/kelvaro"));
        QCOMPARE(split.Item(2), std::wstring(L"two words"));
    }

    void processLineNamesTheRunningProgram()
    {
        // With no argument ParamString splits the line of the running process. Item 0 has to be
        // the full path, as Qt reports it.
        const ParamString split;
        QCOMPARE(QString::fromStdWString(split.Item(0)), QCoreApplication::applicationFilePath());
    }

    void readsTheBuiltProgramsRecord()
    {
        VersionInformation version;
        // KELVARO_APP_PATH must expand to a string literal, because QStringLiteral works at
        // compile time.
        version.SetFileName(QStringLiteral(KELVARO_APP_PATH).toStdWString());
        QVERIFY(version.Load());
        QVERIFY(version.Valid());
        // The version number is also written out in cliPrintsFromTheSameRecord and in the window's
        // design test, so change them together.
        QCOMPARE(version.ProductVersion(), std::wstring(L"3.3.0"));
        QCOMPARE(version.FileVersion(), std::wstring(L"3.3.0.4"));
        QCOMPARE(version.ProductName(), std::wstring(L"Kelvaro"));
        QCOMPARE(version.InternalName(), std::wstring(L"Kelvaro"));
        QCOMPARE(version.CompanyName(), std::wstring(L"WEDRA"));
        QVERIFY(QString::fromStdWString(version.LegalCopyright()).contains("WEDRA"));
        QVERIFY(!version.Comments().empty());
        // A field may be empty in a valid record: Load and Valid have already returned true.
        QVERIFY(version.FileDescription().empty());
        QVERIFY(version.LegalTrademarks().empty());
        QVERIFY(version.OriginalFilename().empty());
    }

    void filesWithoutARecordGiveNone_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("text") << QByteArray("not a program\n");
        QTest::newRow("empty") << QByteArray();
        // The literal is split after \x7f because a hex escape takes every hex digit that follows,
        // and the E of ELF is one.
        QTest::newRow("truncated header") << QByteArray("\x7f" "ELF\x02\x01\x01", 7);
        QByteArray garbled("\x7f" "ELF\x02\x01\x01", 7);
        // 7 + 57 = 64 bytes, the full length of a 64-bit ELF header, so a check of the length
        // alone does not reject this row.
        garbled.append(QByteArray(57, '\xff')); // section table far outside the file
        QTest::newRow("garbled header") << garbled;
    }
    void filesWithoutARecordGiveNone()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        QFile file(dir.filePath("f"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closing writes out the buffered bytes before Load opens the file by name.
        file.close();
        VersionInformation version;
        version.SetFileName(file.fileName().toStdWString());
        QVERIFY(!version.Load());
        QVERIFY(!version.Valid());
        QVERIFY(version.ProductVersion().empty() && version.LegalCopyright().empty());
    }

    void programsWithoutARecordOrMissingFilesGiveNone()
    {
        for (const char* path : {"/bin/true", "/nonexistent/kelvaro"}) {
            VersionInformation version;
            version.SetFileName(QString::fromLatin1(path).toStdWString());
            // The path is the failure message, which tells the two cases of the loop apart.
            QVERIFY2(!version.Load(), path);
            QVERIFY(version.ProductVersion().empty());
        }
    }

    void recordWithoutTranslationIsNotValid()
    {
        // A missing key gives nullopt, which callers can tell from an empty value.
        QVERIFY(platform::QueryVersionValue("\\StringFileInfo\\040904E4\\ProductVersion=1\n",
                                            "\\VarFileInfo\\Translation") == std::nullopt);
        // The key differs from the record's only in case and must still be found.
        QCOMPARE(*platform::QueryVersionValue("\\StringFileInfo\\040904E4\\ProductVersion=1\n",
                                              "\\stringfileinfo\\040904e4\\productversion"),
                 std::string("1"));
    }

    void cliPrintsFromTheSameRecord()
    {
        QProcess cli;
        cli.start(QStringLiteral(KELVARO_CLI_PATH), {QStringLiteral("--version")});
        // A program that hangs fails the test after ten seconds instead of blocking the run.
        QVERIFY(cli.waitForFinished(10000));
        QCOMPARE(cli.exitCode(), 0);
        const QString out = QString::fromUtf8(cli.readAllStandardOutput());
        QVERIFY2(out.startsWith("kelvaro-cli 3.3.0\n") && out.contains("WEDRA"), qPrintable(out));
    }
};

// Hands the test out as a plain QObject, so the class can stay in this file.
std::unique_ptr<QObject> MakeVersionTest() { return std::make_unique<VersionTest>(); }

#include "version_test.moc"
