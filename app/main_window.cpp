#include "app/main_window.hpp"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QStandardPaths>
#include <QStatusBar>
#include <QToolTip>
#include <QUrl>

#include <climits>
#include <cmath>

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
      listener_(std::make_unique<Listener>(*this))
{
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
    setFixedSize(Px(240), Px(257));
    BuildControls();
    BuildMenu();
    ShowVersion();

    window::Choices& choices = model_->choices();
    choices.Options().SetViewUpdate([this](int item, int state) { options_->SetItemState(item, state); });
    choices.onPortShown = [this](const std::wstring& port) { comSelect_->setEditText(QString::fromStdWString(port)); };
    choices.onDeviceShown = [this](int index) { SetDeviceIndex(index); };
    choices.onBackUpShown = [this](bool on) { backUpAction_->setChecked(on); };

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
    gauge_ = new TxGauge(this);
    gauge_->setObjectName(QStringLiteral("ProgressBar"));
    gauge_->setGeometry(Place(4, 216, 232, 18));

    auto label = [this](const char* name, int left, int top) {
        auto* l = new QLabel(this);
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

    exit_ = new QPushButton(Text(window::kExitCaption), this);
    exit_->setObjectName(QStringLiteral("B_Exit"));
    exit_->setGeometry(Place(186, 116, 46, 58));
    connect(exit_, &QPushButton::clicked, this, &TForm1::B_ExitClick);

    statusBar_ = new QStatusBar(this);
    statusBar_->setObjectName(QStringLiteral("StatusBar"));
    statusBar_->setSizeGripEnabled(false);
    statusBar_->setGeometry(Place(4, 236, 232, 19));
    statusBar_->setContentsMargins(0, 0, 0, 0);
    statusText_ = new QLabel(statusBar_);
    statusText_->setObjectName(QStringLiteral("StatusText"));
    statusBar_->addWidget(statusText_, 1);
    // Until the first run speaks, the line says where the commands are; so
    // do the tooltips of the line and of the form's free area.
    statusText_->setText(Text(window::kCommandsStatus));
    statusText_->setToolTip(QString::fromStdWString(window::StatusTip({}, window::kCommandsTip)));
    setToolTip(Text(window::kCommandsTip));

    execute_ = new QPushButton(Text(window::kDoItCaption), this);
    execute_->setObjectName(QStringLiteral("B_Execute"));
    execute_->setFont(PixelFont(24, true));
    execute_->setGeometry(Place(132, 34, 100, 73));
    connect(execute_, &QPushButton::clicked, this, &TForm1::B_ExecuteClick);

    comSelectBox_ = new QGroupBox(Text(window::kPortBoxCaption), this);
    comSelectBox_->setObjectName(QStringLiteral("ComSelectBox"));
    comSelectBox_->setGeometry(Place(8, 30, 111, 47));
    comSelect_ = new TPortCombo(comSelectBox_);
    comSelect_->setObjectName(QStringLiteral("ComSelect"));
    comSelect_->setGeometry(Place(6, 18, 101, 21));
    comSelect_->setEditText(QString::fromStdWString(model_->choices().Port()));
    connect(comSelect_, &TPortCombo::AboutToDropDown, this, &TForm1::ComSelectDropDown);
    connect(comSelect_, &QComboBox::editTextChanged, this,
            [this](const QString& text) { model_->choices().SetPort(text.toStdWString()); });

    QStringList optionCaptions;
    for (const wchar_t* caption : window::kOptionCaptions) optionCaptions << Text(caption);
    options_ = new TCheckGroup(Text(window::kOptionsCaption), optionCaptions, this);
    options_->setObjectName(QStringLiteral("Options"));
    options_->setGeometry(Place(8, 80, 111, 94));
    options_->LayOut(Px(8), Px(16), Px(17), Px(2));
    for (int i = 0; i < window::kOptionItems; ++i) options_->SetItemState(i, model_->choices().Options().State(i));
    connect(options_, &TCheckGroup::StateChanged, this, &TForm1::OptionsChange);

    deviceSelect_ = new QGroupBox(Text(window::kDeviceTypeCaption), this);
    deviceSelect_->setObjectName(QStringLiteral("DeviceSelect"));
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
    });

    help_ = new QPushButton(Text(window::kHelpButtonCaption), this);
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

void TForm1::UpdateCommands()
{
    const bool idle = !model_->RunActive() && !model_->Closing();
    detectAction_->setEnabled(idle);
    checkAction_->setEnabled(idle);
    saveReportAction_->setEnabled(idle && model_->LastRecord() != nullptr);
    restoreAction_->setEnabled(idle);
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
    // Every control but the port box leaves the event to the form.
    UpdateCommands();
    menu_->popup(event->globalPos());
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
}

QString TForm1::StatusText() const { return statusText_->text(); }

void TForm1::ReportStatus(const QString& text)
{
    statusText_->setText(text);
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
    execute_->setEnabled(false);
    UpdateCommands();
    // Held off, "Do It" hands the focus on to the port box, whose line edit
    // then selects all its text as if to be typed over; nobody asked for that.
    if (QLineEdit* edit = comSelect_->lineEdit()) edit->deselect();
}

void TForm1::OnRunEnded(const RunResult& result, const QString& hint)
{
    const RunOutcome outcome = result.outcome;
    execute_->setEnabled(true);
    UpdateCommands();
    statusText_->setToolTip(QString::fromStdWString(window::StatusTip(hint.toStdWString(), window::kCommandsTip)));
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
    const QString path = pickBackupPath_(!backups.isEmpty() && QDir(backups).exists() ? backups : QDir::homePath());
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
    ReportStatus(QString::fromStdWString(verdict.text));
    verdictFailed_ = !verdict.success;
}

void TForm1::ShowTime(const QString& title, const QString& gaugeDescription)
{
    setWindowTitle(title);
    gauge_->setAccessibleDescription(gaugeDescription);
}

void TForm1::B_ExitClick() { close(); }

void TForm1::HelpButtonClick() { helpDlg_->ShowBeside(); }

void TForm1::OptionsChange(int index, int newState) { model_->choices().Options().Change(index, newState); }

void TForm1::ComSelectDropDown()
{
    if (!model_->DropDownPorts()) return; // the box keeps its items and its text
    const QString kept = comSelect_->currentText();
    comSelect_->clear();
    if (const auto named = window::ComNameEntry(kept.toStdWString(), model_->Ports()))
        comSelect_->AddPort(QString::fromStdWString(named->name), QString::fromStdWString(named->description));
    for (const auto& [name, description] : model_->Ports())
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
                                    under == comSelect_ || comSelect_->isAncestorOf(under));
        if (acts) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
    }
    return QWidget::event(event);
}

void TForm1::showEvent(QShowEvent* event)
{
    if (!restored_) {
        restored_ = true;
        const QtSettingsStore store;
        if (const auto placement = model_->Restore(store, {x(), y(), false})) RestorePlacement(*placement);
    }
    QWidget::showEvent(event);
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
    const QPoint place = maximized ? normalGeometry().topLeft() : pos();
    model_->SaveSettings(store, {place.x(), place.y(), maximized}, store.Where());
    helpDlg_->hide();
    event->accept();
    emit Closed();
}
