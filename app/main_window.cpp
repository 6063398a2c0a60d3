#include "app/main_window.hpp"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>

#include <climits>
#include <cmath>

#include "app/check_group.hpp"
#include "app/error_dialog.hpp"
#include "app/gauge.hpp"
#include "app/help_dialog.hpp"
#include "app/permission_hint.hpp"
#include "app/port_combo.hpp"
#include "app/run_worker.hpp"
#include "app/saved_settings.hpp"
#include "app/window_icon.hpp"
#include "platform/command_line.hpp"

namespace {

// The window is laid out for a font whose average character is 5 pixels wide
// and whose lines are 13 pixels apart; a wider or taller font scales the
// whole window, so that every caption keeps its room.
constexpr double kDesignCharWidth = 5.0;
constexpr double kDesignLineHeight = 13.0;

constexpr int kHistory = 0, kPersonal = 1, kProfile = 2, kFactory = 3;

const QColor kNavy(0, 0, 128);

QFont PixelFont(int pixels, bool bold = false)
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

} // namespace

TForm1::TForm1(platform::Platform& platform, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      baseFont_(PixelFont(11)), listPorts_([](SERIALPORTS& ports) { return EnumerateSerialPorts(ports); }),
      showMessage_([this](const QString& text) {
          QMessageBox::critical(this, QString::fromLatin1(kApplicationTitle), text);
      }),
      worker_(std::make_unique<RunWorker>(platform))
{
    const QFontMetricsF metrics(baseFont_);
    scale_ = std::max({1.0, metrics.averageCharWidth() / kDesignCharWidth, metrics.lineSpacing() / kDesignLineHeight});

    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Kelvaro"));
    setWindowIcon(WindowIcon());
    setFont(baseFont_);
    setFixedSize(Px(240), Px(257));
    BuildControls();
    ReadVersion();

    connect(worker_.get(), &RunWorker::StatusReported, this, &TForm1::ReportStatus);
    connect(worker_.get(), &RunWorker::ProgressReported, this, &TForm1::ReportProgress);
    connect(worker_.get(), &RunWorker::ErrorDialogRequested, this, &TForm1::OnErrorDialogRequested);
    connect(worker_.get(), &RunWorker::Finished, this, &TForm1::OnRunFinished);

    helpDlg_ = new THelpDlg(scale_, this);
    errorDialog_ = new TErrorDialog([this](bool restart) { return NextError(restart); }, scale_, this);
}

TForm1::~TForm1()
{
    cancel_.store(1);
    worker_.reset(); // waits for a run still going, which now stops at its next poll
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
    vLabel_->setText(QStringLiteral("V"));
    vLabel_->adjustSize();

    exit_ = new QPushButton(QStringLiteral("&Exit"), this);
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

    execute_ = new QPushButton(QStringLiteral("Do It"), this);
    execute_->setObjectName(QStringLiteral("B_Execute"));
    execute_->setFont(PixelFont(24, true));
    execute_->setGeometry(Place(132, 34, 100, 73));
    connect(execute_, &QPushButton::clicked, this, &TForm1::B_ExecuteClick);

    comSelectBox_ = new QGroupBox(QStringLiteral(" Comm Port Select "), this);
    comSelectBox_->setObjectName(QStringLiteral("ComSelectBox"));
    comSelectBox_->setGeometry(Place(8, 30, 111, 47));
    comSelect_ = new TPortCombo(comSelectBox_);
    comSelect_->setObjectName(QStringLiteral("ComSelect"));
    comSelect_->setGeometry(Place(6, 18, 101, 21));
    comSelect_->setEditText(QStringLiteral("COM1"));
    connect(comSelect_, &TPortCombo::AboutToDropDown, this, &TForm1::ComSelectDropDown);

    options_ = new TCheckGroup(QStringLiteral(" Options "),
                               {QStringLiteral("Clear History"), QStringLiteral("Clear Personal"),
                                QStringLiteral("Clear Profile"), QStringLiteral("Factory New")},
                               this);
    options_->setObjectName(QStringLiteral("Options"));
    options_->setGeometry(Place(8, 80, 111, 94));
    options_->LayOut(Px(8), Px(16), Px(17), Px(2));
    for (int i : {kHistory, kPersonal, kProfile}) options_->SetItemState(i, check_state::Checked);
    for (int i = 0; i < 4; ++i) optionStates_[static_cast<std::size_t>(i)] = options_->ItemState(i);
    connect(options_, &TCheckGroup::StateChanged, this, &TForm1::OptionsChange);

    deviceSelect_ = new QGroupBox(QStringLiteral(" Device Type "), this);
    deviceSelect_->setObjectName(QStringLiteral("DeviceSelect"));
    deviceSelect_->setAlignment(Qt::AlignRight);
    deviceSelect_->setGeometry(Place(8, 176, 224, 34));
    deviceButtons_ = new QButtonGroup(deviceSelect_);
    const int column = 224 / 3;
    for (int i = 0; i < 3; ++i) {
        auto* radio = new QRadioButton(QStringLiteral("Type%1").arg(i + 1), deviceSelect_);
        radio->setObjectName(QStringLiteral("Type%1").arg(i + 1));
        radio->setGeometry(Place(8 + i * column, 14, column - 10, 16));
        deviceButtons_->addButton(radio, i);
    }
    SetDeviceIndex(0);

    help_ = new QPushButton(QStringLiteral("Help"), this);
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

void TForm1::ReadVersion()
{
    {
        const platform::ParamString tokens;
        if (!tokens.Item(0).empty()) {
            versionInfo_.SetFileName(tokens.Item(0));
            versionInfo_.Load();
        }
    }
    copyRight_->setText(QString::fromStdWString(versionInfo_.LegalCopyright()));
    copyRight_->adjustSize();
    version_->setText(QString::fromStdWString(versionInfo_.ProductVersion()));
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
    deviceButtons_->setExclusive(false);
    for (QAbstractButton* button : deviceButtons_->buttons()) button->setChecked(false);
    deviceButtons_->setExclusive(true);
}

QString TForm1::StatusText() const { return statusText_->text(); }

void TForm1::ReportStatus(const QString& text)
{
    // Once the window waits to close, the line keeps saying so.
    if (closeAfterRun_) return;
    statusText_->setText(text);
    emit StatusShown(text);
}

void TForm1::ReportProgress(int percent)
{
    gauge_->SetProgress(percent);
    emit ProgressShown(gauge_->Progress());
}

std::wstring TForm1::NextError(bool restart) { return worker_->NextError(restart); }

bool TForm1::RunActive() const { return worker_->Active(); }

EraseOptions TForm1::OptionSnapshot() const
{
    auto selected = [this](int i) { return optionStates_[static_cast<std::size_t>(i)].load() == check_state::Checked; };
    return EraseOptions{selected(kHistory), selected(kPersonal), selected(kProfile), selected(kFactory)};
}

void TForm1::B_ExecuteClick()
{
    if (RunActive() || cancel_.load() != 0) return;
    RunRequest request;
    request.portText = comSelect_->currentText().toStdWString();
    request.DeviceTypeIndex = DeviceIndex();
    request.options = [this] { return OptionSnapshot(); };
    request.cancelFlag = &cancel_;
    if (!worker_->Start(std::move(request))) return;
    execute_->setEnabled(false);
}

void TForm1::OnRunFinished(int outcome)
{
    lastOutcome_ = static_cast<RunOutcome>(outcome);
    // The status line keeps the system's own text and says what it means.
    if (lastOutcome_ == RunOutcome::PortLost)
        ReportStatus(StatusText() + QStringLiteral(": the port went away (cable unplugged?)"));
    execute_->setEnabled(true);
    if (lastOutcome_ == RunOutcome::PortNotFound && !closeAfterRun_) {
        const QString hint = PermissionHint(worker_->Opens().LastOpenError(), worker_->Opens().LastOpenPath());
        if (!hint.isEmpty()) ShowMessage(hint);
    }
    emit RunEnded(outcome);
    if (closeAfterRun_) close();
}

void TForm1::OnErrorDialogRequested()
{
    errorDialog_->exec();
    worker_->DialogClosed();
}

void TForm1::B_ExitClick()
{
    cancel_.store(1);
    close();
}

void TForm1::HelpButtonClick() { helpDlg_->ShowBeside(); }

void TForm1::OptionsChange(int index, int newState)
{
    if (index >= 0 && index < 4) optionStates_[static_cast<std::size_t>(index)] = newState;
    if (optionRulesActive_) return;
    optionRulesActive_ = true;
    if (index >= kHistory && index <= kProfile) {
        if (newState != check_state::Checked) options_->SetItemState(kFactory, check_state::Unchecked);
    } else if (index == kFactory) {
        if (newState == check_state::Checked) {
            for (int i = kHistory; i <= kProfile; ++i) {
                savedOptionStates_[static_cast<std::size_t>(i)] = options_->ItemState(i);
                options_->SetItemState(i, check_state::Checked);
            }
        } else {
            for (int i = kHistory; i <= kProfile; ++i)
                options_->SetItemState(i, savedOptionStates_[static_cast<std::size_t>(i)]);
        }
    }
    for (int i = kHistory; i <= kProfile; ++i) {
        if (options_->ItemState(i) != check_state::Checked) options_->SetItemState(kFactory, check_state::Unchecked);
    }
    optionRulesActive_ = false;
}

void TForm1::ComSelectDropDown()
{
    const QString kept = comSelect_->currentText();
    if (!listPorts_(ports_)) {
        ShowMessage(QStringLiteral("Can't Enumerate Serial Ports"));
        return; // the box keeps its items and its text
    }
    comSelect_->clear();
    for (const auto& [name, description] : ports_)
        comSelect_->AddPort(QString::fromStdWString(name), QString::fromStdWString(description));
    for (int type = 1; type <= 3; ++type)
        comSelect_->AddPort(QStringLiteral("sim:type%1").arg(type), QStringLiteral("simulated type %1 computer").arg(type));
    comSelect_->setEditText(kept);
}

void TForm1::ShowMessage(const QString& text) { showMessage_(text); }

void TForm1::showEvent(QShowEvent* event)
{
    if (!restored_) {
        restored_ = true;
        QSettings settings;
        RestorePlacement(settings);
        FormStateRestoreState(settings);
    }
    QWidget::showEvent(event);
}

void TForm1::RestorePlacement(QSettings& settings)
{
    settings.beginGroup(QStringLiteral("FormState"));
    const bool saved = saved::IntegerIn(settings.value(QStringLiteral("Saved")), 0, 1).value_or(0) == 1;
    if (saved) {
        QPoint place(saved::IntegerIn(settings.value(QStringLiteral("Left")), INT_MIN / 2, INT_MAX / 2).value_or(x()),
                     saved::IntegerIn(settings.value(QStringLiteral("Top")), INT_MIN / 2, INT_MAX / 2).value_or(y()));
        // A position left behind on a screen that is gone is brought back.
        if (!QGuiApplication::screenAt(place)) {
            const QScreen* primary = QGuiApplication::primaryScreen();
            place = primary ? primary->availableGeometry().topLeft() : QPoint(0, 0);
        }
        move(place);
        if (saved::IntegerIn(settings.value(QStringLiteral("Maximized")), 0, 1).value_or(0) == 1)
            setWindowState(windowState() | Qt::WindowMaximized);
    }
    settings.endGroup();
}

void TForm1::FormStateRestoreState(QSettings& settings)
{
    comSelect_->setEditText(saved::Text(settings.value(QStringLiteral("Port"))).value_or(QStringLiteral("COM1")));
    // Item by item, in this order, each change running the option rules as a click would.
    const std::pair<const char*, int> items[] = {{"History", kHistory}, {"Personal", kPersonal},
                                                 {"Factory", kFactory}, {"Profile", kProfile}};
    for (const auto& [key, index] : items)
        options_->SetItemState(index, saved::IntegerIn(settings.value(QString::fromLatin1(key)), 0, 2).value_or(0));
    SetDeviceIndex(saved::IntegerClamped(settings.value(QStringLiteral("Device")), -1, 2).value_or(0));
}

void TForm1::SavePlacement(QSettings& settings)
{
    settings.beginGroup(QStringLiteral("FormState"));
    const bool maximized = isMaximized();
    const QPoint place = maximized ? normalGeometry().topLeft() : pos();
    settings.setValue(QStringLiteral("Maximized"), maximized ? QStringLiteral("1") : QStringLiteral("0"));
    settings.setValue(QStringLiteral("Left"), place.x());
    settings.setValue(QStringLiteral("Top"), place.y());
    settings.setValue(QStringLiteral("Saved"), QStringLiteral("1"));
    settings.endGroup();
}

void TForm1::FormStateSaveState(QSettings& settings)
{
    settings.setValue(QStringLiteral("Port"), comSelect_->currentText());
    settings.setValue(QStringLiteral("History"), options_->ItemState(kHistory));
    settings.setValue(QStringLiteral("Personal"), options_->ItemState(kPersonal));
    settings.setValue(QStringLiteral("Factory"), options_->ItemState(kFactory));
    settings.setValue(QStringLiteral("Profile"), options_->ItemState(kProfile));
    settings.setValue(QStringLiteral("Device"), DeviceIndex());
}

void TForm1::SaveSettings()
{
    QSettings::Status status = QSettings::NoError;
    QString fileName;
    const auto write = [&] {
        QSettings settings;
        SavePlacement(settings);
        FormStateSaveState(settings);
        settings.sync();
        status = settings.status();
        fileName = settings.fileName();
    };
    write();
    if (status == QSettings::FormatError) {
        // The file held something that is no settings file (its values were
        // read as missing at the start). The complaint about reading it hides
        // whether the writing went well, so the file is replaced outright.
        QFile::remove(fileName);
        write();
    }
    if (status != QSettings::NoError)
        ShowMessage(QStringLiteral("Can't save the settings to %1. The port, the options and the device type "
                                   "chosen now will not be there at the next start.")
                        .arg(fileName));
}

void TForm1::closeEvent(QCloseEvent* event)
{
    cancel_.store(1);
    if (RunActive()) {
        // The run stops at its next poll and gives the port back; the window
        // closes when it has.
        worker_->Abandon();
        statusText_->setText(QStringLiteral("Stopping the run..."));
        closeAfterRun_ = true;
        event->ignore();
        return;
    }
    if (!settingsSaved_) {
        settingsSaved_ = true;
        SaveSettings();
    }
    helpDlg_->hide();
    event->accept();
    emit Closed();
}
