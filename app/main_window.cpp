#include "app/main_window.hpp"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <climits>
#include <cmath>

#include "app/accessibility.hpp"
#include "app/application.hpp"
#include "app/check_group.hpp"
#include "app/error_dialog.hpp"
#include "app/gauge.hpp"
#include "app/help_dialog.hpp"
#include "app/port_combo.hpp"
#include "app/settings_store_qt.hpp"
#include "app/window_icon.hpp"
#include "platform/text.hpp"
#include "window/port_list.hpp"
#include "window/texts.hpp"

namespace {

// The window is laid out for a font whose average character is 5 pixels wide
// and whose lines are 13 pixels apart; a wider or taller font scales the
// whole window, so that every caption keeps its room.
constexpr double kDesignCharWidth = 5.0;
constexpr double kDesignLineHeight = 13.0;

const QColor kNavy(0, 0, 128);

QString Text(const wchar_t* text) { return QString::fromWCharArray(text); }

// The first command that can be chosen, highlighted as in a menu opened
// from the keyboard, so that a screen reader says which it is.
void HighlightFirstCommand(QMenu& menu)
{
    for (QAction* action : menu.actions()) {
        if (action->isSeparator() || !action->isEnabled()) continue;
        menu.setActiveAction(action);
        return;
    }
}

// Qt's own file dialog lists each file's name, size, kind and date in
// columns that cut what does not fit in its middle; a backup's name is long
// and tells the computer and the time ("kelvaro-backup-2...-type1-3107.json").
// The columns take the width of what they list, and the dialog as much of
// the screen as that needs.
void ShowWholeNames(QFileDialog& dialog)
{
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* files = dialog.findChild<QFileSystemModel*>();
    if (!view || !files) return; // the desktop's own dialog
    view->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    view->header()->setStretchLastSection(false);
    // Once the folder is listed and the columns have taken their widths.
    QObject::connect(files, &QFileSystemModel::directoryLoaded, &dialog, [&dialog, view] {
        QTimer::singleShot(0, &dialog, [&dialog, view] {
            const int wanted = dialog.width() + view->header()->length() - view->viewport()->width() + 4;
            const QScreen* screen = dialog.screen();
            const int room = screen ? screen->availableGeometry().width() * 9 / 10 : wanted;
            if (wanted > dialog.width()) dialog.resize(std::min(wanted, room), dialog.height());
        });
    });
}

QFont PixelFont(int pixels, bool bold = false)
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

} // namespace

// The model's words to the window, always on the window's thread.
class TForm1::Listener : public window::WindowListener {
public:
    explicit Listener(TForm1& form) : form_(form) {}
    void StatusShown(const std::wstring& text) override { form_.ReportStatus(QString::fromStdWString(text)); }
    void ProgressShown(int percent) override { form_.ReportProgress(percent); }
    void ErrorDialogWanted() override
    {
        form_.errorDialog_->exec();
        form_.model_->ErrorDialogClosed();
    }
    void RunEnded(const RunResult& result, const std::wstring& hint) override
    {
        form_.OnRunEnded(result, QString::fromStdWString(hint));
    }
    void VerdictShown(const window::Verdict& verdict) override { form_.ShowVerdict(verdict); }
    void TimeShown(const std::wstring& title, const std::wstring& gaugeDescription) override
    {
        form_.ShowTime(QString::fromStdWString(title), QString::fromStdWString(gaugeDescription));
    }
    std::size_t QuestionWanted(const window::Question& question) override { return form_.choose_(question); }
    void MessageWanted(const std::wstring& text) override { form_.ShowMessage(QString::fromStdWString(text)); }
    void CloseWanted() override { form_.close(); }

private:
    TForm1& form_;
};


TForm1::TForm1(platform::Platform& platform, std::vector<window::PortEntry> simulatedPorts, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      baseFont_(PixelFont(11)), listPorts_([](SERIALPORTS& ports) { return EnumerateSerialPorts(ports); }),
      showMessage_([this](const QString& text) {
          QMessageBox::critical(this, QString::fromLatin1(kApplicationTitle), text);
      }),
      showCheckResult_([this](const QString& verdict, const QStringList& findings) { ShowCheckResult(verdict, findings); }),
      showDetectionResult_([this](const QString& text) { ShowDetectionResult(text); }),
      pickReportPath_([this](const QString& suggested) { return PickReportPath(suggested); }),
      openFolder_([](const QString& folder) { return QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); }),
      pickBackupPath_([this](const QString& folder) { return PickBackupPath(folder); }),
      ask_([this](const QString& text) { return QuestionBox(text); }),
      choose_([this](const window::Question& question) { return ChoiceBox(question); }),
      showAbout_([this](const QString& text) { AboutBox(text); }),
      alert_([this] { QApplication::alert(this); }),
      listener_(std::make_unique<Listener>(*this))
{
    InstallAccessibility(); // before anything asks for the gauge's or the window's interface
    model_ = std::make_unique<window::WindowModel>(
        window::WindowModel::Setup{
            platform,
            [this](SERIALPORTS& ports) { return listPorts_(ports); },
            std::move(simulatedPorts),
            // Queued on this window: work still waiting when it goes is dropped with it.
            [this](std::function<void()> work) { QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection); },
            // The reports of runs name the program as its version label does.
            "kelvaro",
            platform::ToUtf8(window::ReadVersionLabels().version),
        },
        *listener_);

    const QFontMetricsF metrics(baseFont_);
    scale_ = std::max({1.0, metrics.averageCharWidth() / kDesignCharWidth, metrics.lineSpacing() / kDesignLineHeight});

    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromWCharArray(window::kWindowCaption));
    setWindowIcon(WindowIcon());
    setFont(baseFont_);
    // The menu bar above the form, which keeps its design size; the window
    // is as large as both and no larger.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    form_ = new QWidget(this);
    form_->setObjectName(QStringLiteral("Form"));
    form_->setFixedSize(Px(240), Px(257));
    layout->addWidget(form_);
    BuildControls();
    BuildMenu();
    BuildMenuBar();
    layout->setMenuBar(menuBar_);
    layout->activate();
    ShowVersion();
    ticker_ = new QTimer(this);
    ticker_->setInterval(1000);
    connect(ticker_, &QTimer::timeout, this, [this] { model_->Tick(); });

    window::Choices& choices = model_->choices();
    choices.Options().SetViewUpdate([this](int item, int state) { options_->SetItemState(item, state); });
    choices.onPortShown = [this](const std::wstring& port) { comSelect_->setEditText(QString::fromStdWString(port)); };
    choices.onDeviceShown = [this](int index) { SetDeviceIndex(index); };
    choices.onBackUpShown = [this](bool on) {
        backUpAction_->setChecked(on);
        MenuAction(window::Command::BackUpBeforeErasing)->setChecked(on);
    };

    helpDlg_ = new THelpDlg(scale_, this);
    errorDialog_ = new TErrorDialog([this](bool restart) { return NextError(restart); }, scale_, this);
}

TForm1::~TForm1()
{
    model_.reset(); // stops a run still going and waits until its port is back
}

int TForm1::Px(int designPixels) const { return static_cast<int>(std::lround(designPixels * scale_)); }

QRect TForm1::Place(int left, int top, int width, int height) const
{
    return QRect(Px(left), Px(top), Px(width), Px(height));
}

void TForm1::BuildControls()
{
    gauge_ = new TxGauge(form_);
    gauge_->setObjectName(QStringLiteral("ProgressBar"));
    gauge_->setGeometry(Place(4, 216, 232, 18));
    gauge_->setAccessibleName(QStringLiteral("Progress"));

    auto label = [this](const char* name, int left, int top) {
        auto* l = new QLabel(form_);
        l->setObjectName(QString::fromLatin1(name));
        QPalette colors = l->palette();
        colors.setColor(QPalette::WindowText, kNavy);
        l->setPalette(colors);
        l->move(Px(left), Px(top));
        return l;
    };
    copyRight_ = label("CopyRight", 8, 8);
    version_ = label("Version", 210, 8);
    vLabel_ = label("RzLabel1", 202, 8);
    vLabel_->setText(Text(window::kVersionPrefix));
    vLabel_->adjustSize();

    exit_ = new QPushButton(Text(window::kExitCaption), form_);
    exit_->setObjectName(QStringLiteral("B_Exit"));
    exit_->setGeometry(Place(186, 116, 46, 58));
    connect(exit_, &QPushButton::clicked, this, &TForm1::B_ExitClick);

    statusBar_ = new QStatusBar(form_);
    statusBar_->setObjectName(QStringLiteral("StatusBar"));
    statusBar_->setAccessibleName(QStringLiteral("Status"));
    statusBar_->setSizeGripEnabled(false);
    statusBar_->setGeometry(Place(4, 236, 232, 19));
    statusBar_->setContentsMargins(0, 0, 0, 0);
    // Shown beside a verdict that is not a success, so that it does not
    // stand out by its colour alone.
    statusIcon_ = new QLabel(statusBar_);
    statusIcon_->setObjectName(QStringLiteral("StatusIcon"));
    statusIcon_->setAccessibleName(QStringLiteral("Not a success"));
    const int iconSize = Px(12);
    statusIcon_->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(iconSize, iconSize));
    statusIcon_->hide();
    statusBar_->addWidget(statusIcon_);
    statusText_ = new QLabel(statusBar_);
    statusText_->setObjectName(QStringLiteral("StatusText"));
    statusBar_->addWidget(statusText_, 1);
    // Until the first run speaks, the line says where the commands are; so
    // do the tooltips of the line and of the form's free area.
    SetStatusLine(Text(window::kCommandsStatus), false);
    setToolTip(Text(window::kCommandsTip));

    execute_ = new QPushButton(Text(window::kDoItCaption), form_);
    execute_->setObjectName(QStringLiteral("B_Execute"));
    execute_->setFont(PixelFont(24, true));
    execute_->setGeometry(Place(132, 34, 100, 73));
    connect(execute_, &QPushButton::clicked, this, &TForm1::B_ExecuteClick);

    comSelectBox_ = new QGroupBox(Text(window::kPortBoxCaption), form_);
    comSelectBox_->setObjectName(QStringLiteral("ComSelectBox"));
    comSelectBox_->setGeometry(Place(8, 30, 111, 47));
    comSelect_ = new TPortCombo(comSelectBox_);
    comSelect_->setObjectName(QStringLiteral("ComSelect"));
    comSelect_->setAccessibleName(Text(window::kPortBoxCaption).trimmed());
    if (QLineEdit* edit = comSelect_->lineEdit()) edit->setAccessibleName(Text(window::kPortBoxCaption).trimmed());
    comSelectBox_->setAccessibleName(Text(window::kPortBoxCaption).trimmed());
    comSelect_->setGeometry(Place(6, 18, 101, 21));
    comSelect_->setEditText(QString::fromStdWString(model_->choices().Port()));
    connect(comSelect_, &TPortCombo::AboutToDropDown, this, &TForm1::ComSelectDropDown);
    connect(comSelect_, &QComboBox::editTextChanged, this,
            [this](const QString& text) { model_->choices().SetPort(text.toStdWString()); });

    QStringList optionCaptions;
    for (const wchar_t* caption : window::kOptionCaptions) optionCaptions << Text(caption);
    options_ = new TCheckGroup(Text(window::kOptionsCaption), optionCaptions, form_);
    options_->setObjectName(QStringLiteral("Options"));
    options_->setAccessibleName(Text(window::kOptionsCaption).trimmed());
    options_->setGeometry(Place(8, 80, 111, 94));
    options_->LayOut(Px(8), Px(16), Px(17), Px(2));
    for (int i = 0; i < window::kOptionItems; ++i) options_->SetItemState(i, model_->choices().Options().State(i));
    connect(options_, &TCheckGroup::StateChanged, this, &TForm1::OptionsChange);

    deviceSelect_ = new QGroupBox(Text(window::kDeviceTypeCaption), form_);
    deviceSelect_->setObjectName(QStringLiteral("DeviceSelect"));
    deviceSelect_->setAccessibleName(Text(window::kDeviceTypeCaption).trimmed());
    deviceSelect_->setAlignment(Qt::AlignRight);
    deviceSelect_->setGeometry(Place(8, 176, 224, 34));
    deviceButtons_ = new QButtonGroup(deviceSelect_);
    const int column = 224 / 3;
    for (int i = 0; i < 3; ++i) {
        auto* radio = new QRadioButton(Text(window::kDeviceTypeCaptions[i]), deviceSelect_);
        radio->setObjectName(QStringLiteral("Type%1").arg(i + 1));
        radio->setGeometry(Place(8 + i * column, 14, column - 10, 16));
        deviceButtons_->addButton(radio, i);
    }
    SetDeviceIndex(model_->choices().DeviceIndex());
    connect(deviceButtons_, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked) model_->choices().SetDeviceIndex(id);
        UpdateDeviceFocus();
    });
    UpdateDeviceFocus();

    help_ = new QPushButton(Text(window::kHelpButtonCaption), form_);
    help_->setObjectName(QStringLiteral("HelpButton"));
    help_->setGeometry(Place(132, 116, 46, 58));
    connect(help_, &QPushButton::clicked, this, &TForm1::HelpButtonClick);

    QWidget* order[] = {exit_,
                        execute_,
                        comSelect_,
                        options_->Item(0),
                        options_->Item(1),
                        options_->Item(2),
                        options_->Item(3),
                        deviceButtons_->button(0),
                        deviceButtons_->button(1),
                        deviceButtons_->button(2),
                        help_};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
}

void TForm1::BuildMenu()
{
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("FormMenu"));
    menu_->setAccessibleName(QStringLiteral("Commands"));
    // The port box's edit menu shows the same actions.
    detectAction_ = menu_->addAction(Text(window::kDetectComputer), this, &TForm1::DetectComputerClick);
    detectAction_->setObjectName(QStringLiteral("DetectComputer"));
    checkAction_ = menu_->addAction(Text(window::kCheckComputer), this, &TForm1::CheckComputerClick);
    checkAction_->setObjectName(QStringLiteral("CheckComputer"));
    saveReportAction_ = menu_->addAction(Text(window::kSaveReport), this, &TForm1::SaveReportClick);
    saveReportAction_->setObjectName(QStringLiteral("SaveReport"));
    QAction* backupsSeparator = menu_->addSeparator();
    backUpAction_ = menu_->addAction(Text(window::kBackUpBeforeErasing));
    backUpAction_->setObjectName(QStringLiteral("BackUpBeforeErasing"));
    backUpAction_->setCheckable(true);
    backUpAction_->setChecked(model_->choices().BackUpBeforeErasing());
    connect(backUpAction_, &QAction::toggled, this,
            [this](bool on) { model_->choices().SetBackUpBeforeErasing(on); });
    openBackupsAction_ = menu_->addAction(Text(window::kOpenBackupsFolder), this, &TForm1::OpenBackupsFolderClick);
    openBackupsAction_->setObjectName(QStringLiteral("OpenBackupsFolder"));
    restoreAction_ = menu_->addAction(Text(window::kRestoreBackup), this, &TForm1::RestoreBackupClick);
    restoreAction_->setObjectName(QStringLiteral("RestoreBackup"));
    connect(menu_, &QMenu::aboutToShow, this, &TForm1::UpdateCommands);
    comSelect_->SetMenuActions(
        {detectAction_, checkAction_, saveReportAction_, backupsSeparator, backUpAction_, openBackupsAction_,
         restoreAction_});
    connect(comSelect_, &TPortCombo::AboutToShowMenu, this, &TForm1::UpdateCommands);
    UpdateCommands();

    // The menu key gives a context menu event of its own; Shift+F10 is
    // given one here, to the control that has the focus, as the menu key's.
    auto* shiftF10 = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), this);
    connect(shiftF10, &QShortcut::activated, this, &TForm1::MenuFromKeyboard);
}

void TForm1::BuildMenuBar()
{
    menuBar_ = new QMenuBar(this);
    menuBar_->setObjectName(QStringLiteral("MenuBar"));
    // The menus' own letters open them with Alt; F10 opens the first, as
    // desktop programs do.
    const std::map<window::Command, std::function<void()>> handlers = {
        {window::Command::SaveReport, [this] { SaveReportClick(); }},
        {window::Command::RestoreBackup, [this] { RestoreBackupClick(); }},
        {window::Command::OpenBackupsFolder, [this] { OpenBackupsFolderClick(); }},
        {window::Command::Exit, [this] { B_ExitClick(); }},
        {window::Command::DetectComputer, [this] { DetectComputerClick(); }},
        {window::Command::CheckComputer, [this] { CheckComputerClick(); }},
        {window::Command::Help, [this] { HelpButtonClick(); }},
        {window::Command::About, [this] { AboutClick(); }},
    };
    for (const window::Menu& entries : window::kMenuBar) {
        QMenu* menu = menuBar_->addMenu(Text(entries.title));
        menu->setObjectName(Text(entries.title).remove(QLatin1Char('&')) + QStringLiteral("Menu"));
        connect(menu, &QMenu::aboutToShow, this, &TForm1::UpdateCommands);
        for (const window::MenuEntry& entry : entries.entries) {
            if (entry.separatorBefore) menu->addSeparator();
            QAction* action = menu->addAction(Text(entry.text));
            action->setObjectName(QStringLiteral("Menu") + Text(entry.text).remove(QLatin1Char('&')).remove(QChar(0x2026)).remove(QLatin1Char(' ')));
            if (entry.shortcut) {
                action->setShortcut(QKeySequence(Text(entry.shortcut)));
                // Anywhere in the window, also while no menu is open.
                action->setShortcutContext(Qt::WindowShortcut);
                addAction(action);
            }
            if (entry.checkable) action->setCheckable(true);
            if (const auto handler = handlers.find(entry.command); handler != handlers.end())
                connect(action, &QAction::triggered, this, handler->second);
            menuActions_[entry.command] = action;
        }
    }
    QAction* backUp = MenuAction(window::Command::BackUpBeforeErasing);
    backUp->setChecked(model_->choices().BackUpBeforeErasing());
    connect(backUp, &QAction::toggled, this, [this](bool on) { model_->choices().SetBackUpBeforeErasing(on); });
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(f10, &QShortcut::activated, this, &TForm1::MenuBarFromKeyboard);
    UpdateCommands();
}

void TForm1::MenuBarFromKeyboard()
{
    const QList<QAction*> menus = menuBar_->actions();
    if (menus.isEmpty()) return;
    menuBar_->setFocus(Qt::MenuBarFocusReason);
    menuBar_->setActiveAction(menus.constFirst());
    // Its first entry highlighted, as a menu opened from the keyboard has it.
    if (QMenu* menu = menus.constFirst()->menu()) HighlightFirstCommand(*menu);
}

void TForm1::UpdateCommands()
{
    const bool idle = !model_->RunActive() && !model_->Closing();
    const bool reported = idle && model_->LastRecord() != nullptr;
    // Each command in the context menu and, once it is built, the menu bar.
    const struct {
        QAction* context;
        window::Command command;
        bool enabled;
    } commands[] = {{detectAction_, window::Command::DetectComputer, idle},
                    {checkAction_, window::Command::CheckComputer, idle},
                    {saveReportAction_, window::Command::SaveReport, reported},
                    {restoreAction_, window::Command::RestoreBackup, idle}};
    for (const auto& c : commands) {
        c.context->setEnabled(c.enabled);
        if (!menuActions_.empty()) MenuAction(c.command)->setEnabled(c.enabled);
    }
}

void TForm1::MenuFromKeyboard()
{
    QWidget* target = focusWidget();
    if (!target) target = this;
    const QPoint pos = target->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    QContextMenuEvent event(QContextMenuEvent::Keyboard, pos, target->mapToGlobal(pos));
    QApplication::sendEvent(target, &event);
}

void TForm1::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu bar is no part of the form.
    if (const QWidget* under = childAt(event->pos()); under && (under == menuBar_ || menuBar_->isAncestorOf(under))) {
        event->ignore();
        return;
    }
    // Every control but the port box leaves the event to the form.
    UpdateCommands();
    menu_->popup(event->globalPos());
    // Opened from the keyboard, its first command is highlighted, as in a
    // menu bar's menu, and a screen reader says which it is.
    if (event->reason() == QContextMenuEvent::Keyboard) HighlightFirstCommand(*menu_);
    event->accept();
}

void TForm1::ShowVersion()
{
    const window::VersionLabels labels = window::ReadVersionLabels();
    copyRight_->setText(QString::fromStdWString(labels.copyright));
    copyRight_->adjustSize();
    version_->setText(QString::fromStdWString(labels.version));
    version_->adjustSize();
}

int TForm1::DeviceIndex() const { return deviceButtons_->checkedId(); }

void TForm1::SetDeviceIndex(int index)
{
    if (QAbstractButton* button = deviceButtons_->button(index)) {
        button->setChecked(true);
        return;
    }
    // No type selected: a run then reports an unknown device.
    model_->choices().SetDeviceIndex(window::Choices::kNoDevice);
    deviceButtons_->setExclusive(false);
    for (QAbstractButton* button : deviceButtons_->buttons()) button->setChecked(false);
    deviceButtons_->setExclusive(true);
    UpdateDeviceFocus();
}

void TForm1::UpdateDeviceFocus()
{
    QAbstractButton* checked = deviceButtons_->checkedButton();
    const QList<QAbstractButton*> buttons = deviceButtons_->buttons();
    for (QAbstractButton* button : buttons) {
        const bool reached = checked ? button == checked : button == buttons.constFirst();
        button->setFocusPolicy(reached ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

QString TForm1::StatusText() const { return statusFull_; }

void TForm1::SetStatusLine(const QString& text, bool failed)
{
    statusFull_ = text;
    verdictFailed_ = failed;
    statusIcon_->setVisible(failed);
    QPalette colors = statusText_->palette();
    colors.setColor(QPalette::WindowText, failed ? QColor(160, 0, 0) : palette().color(QPalette::WindowText));
    statusText_->setPalette(colors);
    // The line is narrow: what does not fit ends in an ellipsis, and the
    // tooltip and a screen reader have it whole.
    const int room = statusBar_->width() - (failed ? statusIcon_->sizeHint().width() + Px(4) : 0) - Px(6);
    statusText_->setText(statusText_->fontMetrics().elidedText(text, Qt::ElideRight, std::max(room, Px(20))));
    statusText_->setAccessibleName(text);
    UpdateStatusTip();
}

void TForm1::UpdateStatusTip()
{
    QString tip = QString::fromStdWString(window::StatusTip(hint_.toStdWString(), window::kCommandsTip));
    if (statusText_->text() != statusFull_) tip = statusFull_ + QStringLiteral("\n\n") + tip;
    statusText_->setToolTip(tip);
}

void TForm1::ReportStatus(const QString& text)
{
    SetStatusLine(text, false);
    emit StatusShown(text);
}

void TForm1::ReportProgress(int percent)
{
    gauge_->SetProgress(percent);
    emit ProgressShown(gauge_->Progress());
}

void TForm1::B_ExecuteClick()
{
    if (model_->DoIt()) RunStarted();
}

void TForm1::DetectComputerClick()
{
    if (model_->DetectComputer()) RunStarted();
}

void TForm1::CheckComputerClick()
{
    if (model_->CheckComputer()) RunStarted();
}

void TForm1::RunStarted()
{
    // The focus goes back where it was when the run ends, "Do It" when it
    // was there: disabled meanwhile, "Do It" hands it on.
    focusBeforeRun_ = QApplication::focusWidget();
    verdictFailed_ = false;
    statusIcon_->hide();
    ticker_->start();
    execute_->setEnabled(false);
    UpdateCommands();
    // Held off, "Do It" hands the focus on to the port box, whose line edit
    // then selects all its text as if to be typed over; nobody asked for that.
    if (QLineEdit* edit = comSelect_->lineEdit()) edit->deselect();
}

void TForm1::OnRunEnded(const RunResult& result, const QString& hint)
{
    const RunOutcome outcome = result.outcome;
    ticker_->stop();
    execute_->setEnabled(true);
    UpdateCommands();
    if (!model_->Closing()) {
        QWidget* back = focusBeforeRun_;
        if (!back || back == execute_ || !back->isEnabled() || !back->isVisible() || back->window() != this)
            back = execute_;
        back->setFocus(Qt::OtherFocusReason);
        if (!isActiveWindow()) alert_();
    }
    hint_ = hint;
    UpdateStatusTip();
    // What a check found, also when it was cut short, then what to do about a failure.
    if (const auto shown = window::CheckToShow(result); shown && !model_->Closing()) {
        QStringList lines;
        for (const std::wstring& line : shown->findings) lines << QString::fromStdWString(line);
        showCheckResult_(QString::fromStdWString(shown->verdict), lines);
    }
    // What a detection found; Device Type shows it already.
    if (const auto found = window::DetectionToShow(result); found && !model_->Closing())
        showDetectionResult_(QString::fromStdWString(*found));
    if (!hint.isEmpty()) ShowMessage(hint);
    emit RunEnded(static_cast<int>(outcome));
    // A restore refused over a computer that changed since the erase: asked
    // once more, and Yes writes the backup over what changed.
    if (const auto question = model_->ForceQuestion(); question && Ask(QString::fromStdWString(*question)) &&
                                                        model_->ForceRestore())
        RunStarted();
}

// A message box rather than the "Errors Produced" list: the result is an
// answer, not a list of errors, and a box with the application's title
// reads as one. The verdict comes first, in bold, then one finding a line,
// each kept whole (the box widens for them rather than breaking them).
void TForm1::ShowCheckResult(const QString& verdict, const QStringList& findings)
{
    QStringList lines;
    for (const QString& line : findings) lines << line.toHtmlEscaped(); // the owner text is the computer's
    QMessageBox box(QMessageBox::Information, QString::fromLatin1(kApplicationTitle), QString(), QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("CheckResult"));
    box.setTextFormat(Qt::RichText);
    box.setText(QStringLiteral("<p><b>%1</b></p><p style=\"white-space:pre\">%2</p>")
                    .arg(verdict.toHtmlEscaped(), lines.join(QStringLiteral("<br>"))));
    box.exec();
}

// An answer, as a check's is: an information box with the application's
// title, each line kept whole (the box widens rather than breaking one
// between the identity's bytes).
void TForm1::ShowDetectionResult(const QString& text)
{
    QString html;
    for (const QString& paragraph : text.split(QStringLiteral("\n\n")))
        html += QStringLiteral("<p style=\"white-space:pre\">%1</p>")
                    .arg(paragraph.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
    QMessageBox box(QMessageBox::Information, QString::fromLatin1(kApplicationTitle), QString(), QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("DetectionResult"));
    box.setTextFormat(Qt::RichText);
    box.setText(html);
    // The identity may be wanted elsewhere: the text can be selected and copied.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.exec();
}

QString TForm1::SuggestedReportName() const { return QString::fromStdWString(model_->SuggestedReportName()); }

void TForm1::SaveReportClick()
{
    UpdateCommands();
    if (!saveReportAction_->isEnabled()) return;
    if (reportFolder_.isEmpty()) {
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        reportFolder_ = !documents.isEmpty() && QDir(documents).exists() ? documents : QDir::homePath();
    }
    const QString path = pickReportPath_(QDir(reportFolder_).filePath(SuggestedReportName()));
    if (path.isEmpty()) return;
    std::string error;
    if (!model_->SaveReport(path.toUtf8().toStdString(), error)) {
        // Said in a box; the run's result, the status line and the gauge stay.
        ShowMessage(QString::fromStdWString(window::AsSentence(platform::FromUtf8(error))));
        return;
    }
    reportFolder_ = QFileInfo(path).absolutePath();
}

QString TForm1::PickReportPath(const QString& suggested)
{
    QFileDialog dialog(this, Text(window::kSaveReportTitle));
    dialog.setObjectName(QStringLiteral("SaveReportDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    QStringList filters;
    for (const window::ReportKind& kind : window::kReportKinds) filters << Text(kind.filter);
    dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(Text(window::kReportKinds[0].suffix));
    // A name typed without an ending takes the one of the chosen kind.
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, filters](const QString& filter) {
        dialog.setDefaultSuffix(Text(window::kReportKinds[std::max<qsizetype>(0, filters.indexOf(filter))].suffix));
    });
    dialog.setDirectory(QFileInfo(suggested).absolutePath());
    dialog.selectFile(QFileInfo(suggested).fileName());
    ShowWholeNames(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}

void TForm1::OpenBackupsFolderClick()
{
    model_->OpenBackupsFolder([this](const std::string& folder, std::string& reason) {
        if (openFolder_(QString::fromStdString(folder))) return true;
        reason = "the desktop has no program that shows folders, or it failed";
        return false;
    });
}

void TForm1::RestoreBackupClick()
{
    UpdateCommands();
    if (!restoreAction_->isEnabled()) return;
    // The backups folder when there is one yet, else the home folder.
    const QString backups = QString::fromStdString(model_->BackupForRun().folder);
    const QString in = !backups.isEmpty() && QDir(backups).exists() ? backups : QDir::homePath();
    const QString path = pickBackupPath_ ? pickBackupPath_(in) : PickBackupPath(in);
    if (path.isEmpty()) return;
    const window::RestoreOffer offer = model_->OfferRestore(path.toUtf8().toStdString());
    if (!offer.Usable()) {
        ShowMessage(QString::fromStdWString(offer.refusal));
        return;
    }
    if (Ask(QString::fromStdWString(offer.question)) && model_->StartRestore(offer)) RunStarted();
}

QString TForm1::PickBackupPath(const QString& folder)
{
    QFileDialog dialog(this, Text(window::kRestoreBackupTitle), folder, Text(window::kBackupFilter));
    dialog.setObjectName(QStringLiteral("RestoreBackupDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    ShowWholeNames(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}

bool TForm1::Ask(const QString& text) { return ask_(text); }

bool TForm1::QuestionBox(const QString& text)
{
    // A paragraph of several lines (the computer, the date, the parts, the
    // port) keeps each line whole; a paragraph of one line wraps. The text
    // is escaped: the port is as the user typed it.
    QStringList paragraphs;
    for (const QString& paragraph : text.split(QStringLiteral("\n\n"))) {
        const QString escaped = paragraph.toHtmlEscaped();
        paragraphs << (paragraph.contains(QLatin1Char('\n'))
                           ? QStringLiteral("<p style=\"white-space:pre\">%1</p>").arg(escaped)
                           : QStringLiteral("<p>%1</p>").arg(escaped));
    }
    QMessageBox box(QMessageBox::Question, QString::fromLatin1(kApplicationTitle), QString(),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("RestoreQuestion"));
    box.setTextFormat(Qt::RichText);
    box.setText(paragraphs.join(QString()));
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

std::size_t TForm1::ChoiceBox(const window::Question& question)
{
    QStringList paragraphs;
    for (const QString& paragraph : QString::fromStdWString(question.text).split(QStringLiteral("\n\n")))
        paragraphs << QStringLiteral("<p>%1</p>").arg(paragraph.toHtmlEscaped());
    QMessageBox box(QMessageBox::Question, QString::fromLatin1(kApplicationTitle), QString(), QMessageBox::NoButton,
                    this);
    box.setObjectName(QStringLiteral("Question"));
    box.setTextFormat(Qt::RichText);
    box.setText(paragraphs.join(QString()));
    std::vector<QPushButton*> buttons;
    for (std::size_t i = 0; i < question.answers.size(); ++i) {
        const QMessageBox::ButtonRole role = i == question.cancelAnswer    ? QMessageBox::RejectRole
                                             : i == question.defaultAnswer ? QMessageBox::AcceptRole
                                                                           : QMessageBox::DestructiveRole;
        buttons.push_back(box.addButton(QString::fromStdWString(question.answers[i]), role));
    }
    if (question.defaultAnswer < buttons.size()) box.setDefaultButton(buttons[question.defaultAnswer]);
    if (question.cancelAnswer < buttons.size()) box.setEscapeButton(buttons[question.cancelAnswer]);
    box.exec();
    const auto chosen = std::find(buttons.begin(), buttons.end(), box.clickedButton());
    return chosen == buttons.end() ? question.cancelAnswer : static_cast<std::size_t>(chosen - buttons.begin());
}

void TForm1::ShowVerdict(const window::Verdict& verdict)
{
    SetStatusLine(QString::fromStdWString(verdict.text), !verdict.success);
    emit VerdictShown(statusFull_, verdict.success);
}

void TForm1::ShowTime(const QString& title, const QString& gaugeDescription)
{
    gauge_->setAccessibleDescription(gaugeDescription);
    setWindowTitle(title);
}

void TForm1::B_ExitClick() { close(); }

void TForm1::HelpButtonClick() { helpDlg_->ShowBeside(); }

void TForm1::AboutClick() { showAbout_(QString::fromStdWString(window::AboutText(window::ReadVersionLabels()))); }

void TForm1::AboutBox(const QString& text)
{
    // The web page is a link; the rest as it stands, a paragraph a line.
    const QString page = QString::fromStdWString(window::HomePage());
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        lines << (line == page ? QStringLiteral("<a href=\"%1\">%1</a>").arg(page.toHtmlEscaped()) : line.toHtmlEscaped());
    }
    QMessageBox box(QMessageBox::NoIcon, Text(window::kAboutCaption), QString(), QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("AboutBox"));
    box.setIconPixmap(windowIcon().pixmap(Px(48), Px(48)));
    box.setTextFormat(Qt::RichText);
    box.setText(lines.join(QStringLiteral("<br>")));
    box.setTextInteractionFlags(Qt::TextBrowserInteraction);
    box.exec();
}

void TForm1::OptionsChange(int index, int newState) { model_->choices().Options().Change(index, newState); }

void TForm1::ComSelectDropDown()
{
    if (!model_->DropDownPorts()) return; // the box keeps its items and its text
    const QString kept = comSelect_->currentText();
    comSelect_->clear();
    for (const auto& [name, description] : window::DropDownEntries(kept.toStdWString(), model_->Ports()))
        comSelect_->AddPort(QString::fromStdWString(name), QString::fromStdWString(description));
    comSelect_->setEditText(kept);
}

void TForm1::ShowMessage(const QString& text) { showMessage_(text); }

bool TForm1::event(QEvent* event)
{
    // A control without a tooltip of its own passes the question on to the
    // form. The form's tooltip is for what is free of controls that act (the
    // background, the labels, the group boxes' frames), not for every button.
    if (event->type() == QEvent::ToolTip) {
        const QWidget* under = childAt(static_cast<QHelpEvent*>(event)->pos());
        const bool acts = under && (qobject_cast<const QAbstractButton*>(under) || under == gauge_ ||
                                    under == comSelect_ || comSelect_->isAncestorOf(under) || under == menuBar_ ||
                                    menuBar_->isAncestorOf(under));
        if (acts) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
    }
    return QWidget::event(event);
}

void TForm1::setVisible(bool visible)
{
    // Restored as the window is first shown, before the system has made it:
    // a position given then is the frame's, which the window manager keeps
    // (given once the window is made but not yet framed, it would be taken
    // for the client area's, a frame's height lower at every start).
    if (visible && !restored_) {
        restored_ = true;
        const QtSettingsStore store;
        if (const auto placement = model_->Restore(store, {x(), y(), false})) RestorePlacement(*placement);
    }
    QWidget::setVisible(visible);
}

void TForm1::RestorePlacement(const window::Placement& placement)
{
    QPoint place(placement.left, placement.top);
    // A position left behind on a screen that is gone is brought back.
    if (!QGuiApplication::screenAt(place)) {
        const QScreen* primary = QGuiApplication::primaryScreen();
        place = primary ? primary->availableGeometry().topLeft() : QPoint(0, 0);
    }
    move(place);
    if (placement.maximized) setWindowState(windowState() | Qt::WindowMaximized);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (!model_->RequestClose()) {
        // The run stops at its next poll and gives the port back; the
        // window closes when it has.
        event->ignore();
        UpdateCommands();
        return;
    }
    QtSettingsStore store;
    const bool maximized = isMaximized();
    // The frame's place, as the restore's move() takes it.
    const QPoint place = maximized ? normalGeometry().topLeft() : pos();
    model_->SaveSettings(store, {place.x(), place.y(), maximized}, store.Where());
    helpDlg_->hide();
    event->accept();
    emit Closed();
}
