// The main window: its design, the option rules, the port list, and the
// settings it restores when first shown and saves when it closes.

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include "app/application.hpp"
#include "app/check_group.hpp"
#include "app/main_window.hpp"
#include "app/port_combo.hpp"
#include "app_tests.hpp"
#include "comm/errors.hpp"
#include "platform/virtual_line.hpp"
#include "window/texts.hpp"

namespace {

// What a window needs to be built in a test. The platform is made from the clock and the opener,
// and members are initialised in the order they are declared, so it has to come last. Tests
// declare this before the window, so that it is destroyed after it.
struct NoPorts {
    platform::VirtualClock clock;
    platform::VirtualPortOpener opener;
    platform::Platform platform{clock, opener};
};

// One digit for each item in order: History, Personal, Profile, Factory New; 0 is unchecked, 1
// checked, 2 grayed. "1020" is History checked and Profile grayed.
QString States(const TCheckGroup* options)
{
    QString s;
    for (int i = 0; i < options->Count(); ++i) s += QString::number(options->ItemState(i));
    return s;
}

// The reverse of States. It sets the items directly, without clicks, so that a test can start from
// any combination.
void SetStates(TCheckGroup* options, const QString& states)
{
    for (int i = 0; i < states.size(); ++i) options->SetItemState(i, states[i].digitValue());
}

void WriteSettingsFile(const QString& body)
{
    const QString path = FreshSettings();
    // Opening a file for writing creates the file but not the folders above it.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(body.toUtf8());
}

} // namespace

class WindowTest : public QObject {
    Q_OBJECT
private slots:
    void design()
    {
        NoPorts ports;
        TForm1 window(ports.platform);
        QCOMPARE(window.windowTitle(), QStringLiteral("Kelvaro"));
        QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(!(window.windowFlags() & Qt::WindowMinimizeButtonHint));
        // An equal minimum and maximum size is what keeps the window from being resized.
        QCOMPARE(window.minimumSize(), window.maximumSize());
        QCOMPARE(window.size(), window.minimumSize());
        // The window is not shown here, so these are the design's states. Once shown without saved
        // settings it has "0000", as the first row of restore_data says.
        QCOMPARE(States(window.Options()), QStringLiteral("1110"));
        QCOMPARE(window.ComSelect()->currentText(), QStringLiteral("COM1"));
        QCOMPARE(window.DeviceIndex(), 0);
        QCOMPARE(window.DoItButton()->text(), QStringLiteral("Do It"));
        QCOMPARE(window.ExitButton()->text(), QStringLiteral("&Exit"));
        // The labels come from the version record of the running program.
        QCOMPARE(window.VersionLabel()->text(), QStringLiteral("3.3.0"));
        QVERIFY(window.CopyRightLabel()->text().contains("WEDRA"));
        // Every caption fits its control at the chosen scale.
        for (int i = 0; i < window.Options()->Count(); ++i) {
            QCheckBox* box = window.Options()->Item(i);
            QVERIFY2(box->sizeHint().width() <= box->width(), qPrintable(box->text()));
        }
    }

    // Every control where the design places it in the form, which keeps its
    // 240 x 257 below the menu bar, all at the window's scale.
    void everyControlWhereTheFormPlacesIt()
    {
        NoPorts ports;
        TForm1 window(ports.platform);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const double scale = window.Scale();
        const auto px = [scale](int design) { return qRound(design * scale); };
        QWidget* form = window.Form();
        QCOMPARE(form->size(), QSize(px(240), px(257)));
        QCOMPARE(form->mapTo(&window, QPoint(0, 0)), QPoint(0, window.MenuBar()->height()));
        const struct {
            const char* name;
            int left, top, width, height; // width 0: a label, as wide as its text
        } places[] = {
            {"ProgressBar", 4, 216, 232, 18}, {"CopyRight", 8, 8, 0, 0},         {"Version", 210, 8, 0, 0},
            {"RzLabel1", 202, 8, 0, 0},       {"B_Exit", 186, 116, 46, 58},      {"StatusBar", 4, 236, 232, 19},
            {"B_Execute", 132, 34, 100, 73},  {"ComSelectBox", 8, 30, 111, 47},  {"Options", 8, 80, 111, 94},
            {"DeviceSelect", 8, 176, 224, 34}, {"HelpButton", 132, 116, 46, 58},
        };
        for (const auto& place : places) {
            auto* control = window.findChild<QWidget*>(QString::fromLatin1(place.name));
            QVERIFY2(control, place.name);
            QCOMPARE(control->parentWidget(), form);
            const QRect at = control->geometry();
            QCOMPARE(at.topLeft(), QPoint(px(place.left), px(place.top)));
            if (place.width) QCOMPARE(at.size(), QSize(px(place.width), px(place.height)));
        }
        // The port box inside its group box.
        QCOMPARE(window.ComSelect()->geometry(), QRect(px(6), px(18), px(101), px(21)));
        window.hide();
    }

    // Each row: the states before, the items clicked in turn, the states after.
    void optionRules_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("clicks");
        QTest::addColumn<QString>("after");
        QTest::newRow("factory checks all") << "1000" << "3" << "1111";
        // The first click remembers 100 for the other three items and checks all; the second
        // unchecks "Factory New" and puts 100 back.
        QTest::newRow("factory off puts back") << "1000" << "33" << "1000";
        // After the first click the states are 1111. Unchecking Profile takes "Factory New" with
        // it but puts nothing back, so Profile stays off: 1100, not 1110.
        QTest::newRow("profile off unchecks factory") << "1110" << "32" << "1100";
        QTest::newRow("first factory keeps the states just before") << "0100" << "33" << "0100";
        // 0000 becomes 1111, then 0110 when item 0 is unchecked, then 1110 when it is checked
        // again. Had the remembered 000 come back at the second step, the end would be 1000.
        QTest::newRow("unchecking one of three puts nothing back") << "0000" << "300" << "1110";
        QTest::newRow("grayed is remembered") << "2010" << "33" << "2010";
        QTest::newRow("grayed item clicked becomes checked") << "2110" << "0" << "1110";
        QTest::newRow("plain toggles") << "1110" << "012" << "0000";
    }
    void optionRules()
    {
        QFETCH(QString, before);
        QFETCH(QString, clicks);
        NoPorts ports;
        TForm1 window(ports.platform);
        SetStates(window.Options(), before);
        // Read back before the clicks, so that a rule set off by SetItemState shows here and not
        // as a wrong result later.
        QCOMPARE(States(window.Options()), before);
        for (QChar c : clicks) window.Options()->Item(c.digitValue())->click();
        // QTEST fetches the expected value from the named column itself, so "after" needs no
        // QFETCH.
        QTEST(States(window.Options()), "after");
    }

    // Each row: the saved settings, and what the window shows once restored.
    void restore_data()
    {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("states");
        QTest::addColumn<int>("device");
        QTest::newRow("first start") << "" << "COM1" << "0000" << 0;
        QTest::newRow("all four") << "History=1\nPersonal=1\nFactory=1\nProfile=1\n" << "COM1" << "1111" << 0;
        // The port is kept though no list holds it. The states are in the order of the items, not
        // of the file: History and Profile give 1010.
        QTest::newRow("port and some options") << "Port=/dev/ttyUSB0\nHistory=1\nProfile=1\nDevice=1\n"
                                               << "/dev/ttyUSB0" << "1010" << 1;
        // QSettings reads an unquoted comma as a list, and a list of two has no single string, so
        // the port falls back to COM1. Option values other than 0, 1 and 2 count as unchecked;
        // Profile=2 is a real state and stays grayed.
        QTest::newRow("garbled") << "Port=a, b\nHistory=abc\nPersonal=7\nProfile=2\nFactory=-1\nDevice=x\n"
                                 << "COM1" << "0020" << 0;
        // The device index is held between -1 and 2: 7 becomes 2, and -4 in the next row becomes
        // -1.
        QTest::newRow("device above") << "Device=7\n" << "COM1" << "0000" << 2;
        QTest::newRow("device below") << "Device=-4\n" << "COM1" << "0000" << -1;
        // Too large for an int, so a plain toInt() would give 0. The expected 2 shows that the
        // value is limited like any other that is too high.
        QTest::newRow("device far out") << "Device=99999999999\n" << "COM1" << "0000" << 2;
    }
    void restore()
    {
        QFETCH(QString, ini);
        // QSettings reads the keys of [General] without a prefix, so the rows list bare keys.
        WriteSettingsFile("[General]\n" + ini);
        NoPorts ports;
        TForm1 window(ports.platform);
        // The first show is what restores the settings; before it the window has its design
        // values.
        window.show();
        QTEST(window.ComSelect()->currentText(), "port");
        QTEST(States(window.Options()), "states");
        QTEST(window.DeviceIndex(), "device");
        // Hiding sends no close event, so nothing is saved over the file the test wrote.
        window.hide();
    }

    // The rules stored the three states when the restore checked "Factory New".
    void restoredFactoryNewPutsBackAllChecked()
    {
        WriteSettingsFile("[General]\nHistory=1\nPersonal=1\nFactory=1\nProfile=1\n");
        NoPorts ports;
        TForm1 window(ports.platform);
        window.show();
        window.Options()->Item(3)->click();
        // Had the states been remembered as they were before the restore, a click would leave 0000
        // here.
        QCOMPARE(States(window.Options()), QStringLiteral("1110"));
        window.hide();
    }

    void placement()
    {
        NoPorts ports;
        WriteSettingsFile("[FormState]\nLeft=120\nTop=70\nSaved=1\nMaximized=0\n");
        {
            // The inner block destroys the first window before the file is rewritten for the
            // second.
            TForm1 window(ports.platform);
            window.show();
            QCOMPARE(window.pos(), QPoint(120, 70));
            window.hide();
        }
        WriteSettingsFile("[FormState]\nLeft=-9000\nTop=5000\nSaved=1\n");
        TForm1 window(ports.platform);
        window.show();
        // Left is far too low and Top far too high, yet both go to the top left corner rather than
        // each to its nearest edge.
        QCOMPARE(window.pos(), QGuiApplication::primaryScreen()->availableGeometry().topLeft());
        window.hide();
    }

    void savedOnClose()
    {
        FreshSettings();
        NoPorts ports;
        TForm1 window(ports.platform);
        window.show();
        // The move has to follow show(), which sets the position itself when it restores the
        // settings.
        window.move(40, 30);
        window.ComSelect()->setEditText("/dev/ttyACM0");
        SetStates(window.Options(), "1020");
        window.SetDeviceIndex(2);
        window.ExitButton()->click();
        QVERIFY(!window.isVisible());
        // Closing the window also raises its cancel flag.
        QCOMPARE(window.Cancel().load(), 1);

        // A default QSettings uses the application's own store, the same one the window saves to.
        QSettings settings;
        QCOMPARE(settings.value("Port").toString(), QStringLiteral("/dev/ttyACM0"));
        QCOMPARE(settings.value("History").toInt(), 1);
        QCOMPARE(settings.value("Personal").toInt(), 0);
        // Grayed is saved as 2, so it is not lost as a plain yes or no would lose it.
        QCOMPARE(settings.value("Profile").toInt(), 2);
        QCOMPARE(settings.value("Factory").toInt(), 0);
        QCOMPARE(settings.value("Device").toInt(), 2);
        // Compared as text, because a bool would read back as "true" where the file is to hold 1.
        QCOMPARE(settings.value("FormState/Saved").toString(), QStringLiteral("1"));
        QCOMPARE(settings.value("FormState/Maximized").toString(), QStringLiteral("0"));
        QCOMPARE(settings.value("FormState/Left").toInt(), 40);
        QCOMPARE(settings.value("FormState/Top").toInt(), 30);

        // And they come back at the next start.
        TForm1 next(ports.platform);
        // The first window still exists but is hidden. This one gets its values from the saved
        // settings alone, at its first show.
        next.show();
        QCOMPARE(next.ComSelect()->currentText(), QStringLiteral("/dev/ttyACM0"));
        QCOMPARE(States(next.Options()), QStringLiteral("1020"));
        QCOMPARE(next.DeviceIndex(), 2);
        next.hide();
    }

    void unwritableSettingsSayWhyAndStillClose()
    {
        const QString path = FreshSettings();
        // A file left at this path would stop mkpath from making the folder.
        QFile::remove(path);
        QVERIFY(QDir().mkpath(path)); // a folder where the file should be
        NoPorts ports;
        TForm1 window(ports.platform);
        QStringList messages;
        window.SetMessageSink([&](const QString& text) { messages << text; });
        window.show();
        // close() returns true only if the window accepts the close event, so a failed save must
        // not keep it open.
        QVERIFY(window.close());
        // One message for the whole save, not one for each value that could not be written.
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].startsWith("Can't save the settings to " + path), qPrintable(messages[0]));
        QVERIFY(!window.isVisible());
        // rmdir removes only an empty folder, so this also shows that nothing was put inside, and
        // it frees the path again.
        QVERIFY(QDir().rmdir(path));
    }

    void garbageSettingsFileIsReplacedWithoutComplaint()
    {
        // Not a settings file at all: read as no settings, then overwritten.
        const QString path = FreshSettings();
        QDir().mkpath(QFileInfo(path).path());
        QByteArray garbage(2 * 1024 * 1024, '\0');
        quint32 x = 12345;
        for (char& c : garbage) {
            // A fixed start value gives the same bytes in each run. Unsigned arithmetic wraps by
            // definition, and the top eight bits are taken because the low bits of such a
            // generator repeat after a short cycle.
            x = x * 1103515245u + 12345u;
            c = static_cast<char>(x >> 24);
        }
        {
            // The block closes the file, and so writes it out, before the window reads it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(garbage), garbage.size());
        }
        NoPorts ports;
        TForm1 window(ports.platform);
        QStringList messages;
        window.SetMessageSink([&](const QString& text) { messages << text; });
        window.show();
        QCOMPARE(window.ComSelect()->currentText(), QStringLiteral("COM1"));
        window.ComSelect()->setEditText("/dev/ttyUSB1");
        window.ExitButton()->click();
        // Neither reading the garbage nor saving over it may bring up a message.
        QCOMPARE(messages, QStringList{});
        QSettings settings;
        QCOMPARE(settings.status(), QSettings::NoError);
        QCOMPARE(settings.value("Port").toString(), QStringLiteral("/dev/ttyUSB1"));
    }

    void portListRefilledOnDropDown()
    {
        NoPorts ports;
        // Without --simulators only the system's ports are listed.
        {
            TForm1 plain(ports.platform);
            plain.SetPortLister([](SERIALPORTS& list) {
                list = {{L"/dev/ttyS0", L""}};
                return true;
            });
            plain.ComSelectDropDown();
            // The first start's "COM1" says which device it is, in place of
            // that device: no device is listed twice.
            TPortCombo* box = plain.ComSelect();
            QCOMPARE(box->count(), 1);
            QCOMPARE(box->itemText(0), QStringLiteral("COM1"));
            QCOMPARE(box->itemData(0, TPortCombo::DescriptionRole).toString(), QStringLiteral("/dev/ttyS0"));
            QCOMPARE(box->currentText(), QStringLiteral("COM1"));
        }
        TForm1 window(ports.platform, window::SimulatedPortEntries());
        window.SetPortLister([](SERIALPORTS& list) {
            list = {{L"/dev/ttyS0", L""}, {L"/dev/ttyUSB0", L"USB serial cable"}};
            return true;
        });
        window.ComSelect()->setEditText("typed by hand");
        for (int round = 0; round < 2; ++round) window.ComSelectDropDown(); // refilled, not appended
        TPortCombo* box = window.ComSelect();
        QStringList names;
        for (int i = 0; i < box->count(); ++i) names << box->itemText(i);
        QCOMPARE(names, (QStringList{"/dev/ttyS0", "/dev/ttyUSB0", "sim:type1", "sim:type2", "sim:type3"}));
        QCOMPARE(box->itemData(1, TPortCombo::DescriptionRole).toString(), QStringLiteral("USB serial cable"));
        QVERIFY(box->itemData(2, TPortCombo::DescriptionRole).toString().contains("simulated"));
        QCOMPARE(box->currentText(), QStringLiteral("typed by hand"));

        QStringList messages;
        window.SetMessageSink([&](const QString& text) { messages << text; });
        window.SetPortLister([](SERIALPORTS&) { return false; });
        window.ComSelectDropDown();
        QCOMPARE(messages, QStringList{"Can't Enumerate Serial Ports"});
        QCOMPARE(box->count(), 5);
        QCOMPARE(box->currentText(), QStringLiteral("typed by hand"));
    }

    // A message box's text reads as a sentence; a name at its start stays as typed.
    void messagesAsSentences()
    {
        // The first letter is raised only where it starts an ordinary word; com3:, /dev/ttyS0: and
        // sim:type2 are names and stay. A full stop is added only where there is none, and an
        // empty text stays empty.
        const std::pair<const wchar_t*, const wchar_t*> cases[] = {
            {L"no type 1 computer answered on COM1. Check that:\n  - ...;\nThen press Do It again.",
             L"No type 1 computer answered on COM1. Check that:\n  - ...;\nThen press Do It again."},
            {L"cannot write the report to /tmp/x.json: Permission denied",
             L"Cannot write the report to /tmp/x.json: Permission denied."},
            {L"com3: no such port.", L"com3: no such port."},
            {L"/dev/ttyS0: permission denied.", L"/dev/ttyS0: permission denied."},
            {L"sim:type2 went away during the check (cable unplugged?).",
             L"sim:type2 went away during the check (cable unplugged?)."},
            {L"Already a sentence.", L"Already a sentence."},
            {L"", L""},
        };
        for (const auto& [text, shown] : cases) QCOMPARE(window::AsSentence(text), std::wstring(shown));
    }

    void errorBoxTexts()
    {
        QCOMPARE(ErrorBoxText("Comm Port Not Found"), QStringLiteral("Comm Port Not Found."));
        QCOMPARE(ErrorBoxText("Done."), QStringLiteral("Done."));
        // Only a full stop or an exclamation mark counts as an ending here, so a question mark
        // gets a full stop after it.
        QCOMPARE(ErrorBoxText("Is it?"), QStringLiteral("Is it?."));
        QCOMPARE(ErrorBoxText("Stop!"), QStringLiteral("Stop!"));
        QCOMPARE(ErrorBoxText(""), QString());
        // Throws for real, so that CurrentExceptionMessage gets a live exception. A thrower that
        // returned normally would give an empty text, which none of the cases expects.
        auto message = [](auto thrower) {
            try {
                thrower();
            } catch (...) {
                return CurrentExceptionMessage(std::current_exception());
            }
            return QString();
        };
        QCOMPARE(message([] { throw oAPI::CriticalError(L"Unknown Device Specified", oAPI::Code::Critical); }),
                 QStringLiteral("Unknown Device Specified"));
        QCOMPARE(message([] { throw std::runtime_error("out of handles"); }), QStringLiteral("out of handles"));
        // A thrown value that is no exception object carries no text, so a fixed one stands in.
        QCOMPARE(message([] { throw 42; }), QStringLiteral("Unknown Exception"));
    }
};

// Q_OBJECT in a .cpp file needs the moc output included below, after the class.
std::unique_ptr<QObject> MakeWindowTest() { return std::make_unique<WindowTest>(); }

#include "window_test.moc"
