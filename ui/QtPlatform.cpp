/*
 * Connects the platform layer's hooks to Qt: message boxes, the beep, override cursors and event
 * processing through TQtServices, settings through QSettings groups, a queued wake-up of the GUI
 * thread and a copy of the program's clipboard on the desktop's. InstallQtPlatform installs static
 * instances, so they last as long as the program, and StartEditor calls it before registering the
 * GIF graphic class. A key path is reduced to a group, and each TQtSettingsKey reads and writes
 * names inside that group of the one shared QSettings object.
 */
#include "ui/QtPlatform.h"

#include "gif/Document.h"
#include "platform/Clipboard.h"
#include "platform/Threads.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QImage>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>

#include <vector>

namespace ui {

using platform::TMsgDlgBtn;
using platform::TMsgDlgType;

namespace {

constexpr const char* Organization = "Tollbeck Software";
constexpr const char* Application = "Loopcraft";
// Where the key of every user of the store starts; QSettings already scopes by both names.
constexpr const char* UserRoot = "Software\\Tollbeck Software\\Loopcraft\\";

// Maps one platform button to Qt's; a value outside the cases gives NoButton, which MessageBox
// then leaves out.
QMessageBox::StandardButton ToQt(TMsgDlgBtn button)
{
    switch (button) {
    case TMsgDlgBtn::mbYes: return QMessageBox::Yes;
    case TMsgDlgBtn::mbNo: return QMessageBox::No;
    case TMsgDlgBtn::mbOK: return QMessageBox::Ok;
    case TMsgDlgBtn::mbCancel: return QMessageBox::Cancel;
    case TMsgDlgBtn::mbAbort: return QMessageBox::Abort;
    case TMsgDlgBtn::mbRetry: return QMessageBox::Retry;
    case TMsgDlgBtn::mbIgnore: return QMessageBox::Ignore;
    case TMsgDlgBtn::mbAll: return QMessageBox::YesAll;
    case TMsgDlgBtn::mbNoToAll: return QMessageBox::NoToAll;
    case TMsgDlgBtn::mbYesToAll: return QMessageBox::YesToAll;
    case TMsgDlgBtn::mbHelp: return QMessageBox::Help;
    }
    return QMessageBox::NoButton;
}

QMessageBox::Icon IconOf(TMsgDlgType kind)
{
    switch (kind) {
    case TMsgDlgType::mtWarning: return QMessageBox::Warning;
    case TMsgDlgType::mtError: return QMessageBox::Critical;
    case TMsgDlgType::mtInformation: return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation: return QMessageBox::Question;
    case TMsgDlgType::mtCustom: return QMessageBox::NoIcon;
    }
    return QMessageBox::NoIcon;
}

// Escape answers Cancel, else No, else the single OK of a notice, as the desktop's own boxes do.
TMsgDlgBtn EscapeButton(platform::TMsgDlgButtons buttons)
{
    // For Yes and No the escape is No; for OK and Cancel it is Cancel. With none of the three
    // present the answer is still Cancel.
    for (const TMsgDlgBtn candidate : {TMsgDlgBtn::mbCancel, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbOK})
        if ((buttons & platform::ButtonBit(candidate)) != 0)
            return candidate;
    return TMsgDlgBtn::mbCancel;
}

class TQtSettingsKey : public platform::TSettingsKey {
public:
    TQtSettingsKey(QSettings& settings, QString group) : FSettings(settings), FGroup(std::move(group)) {}

    std::optional<std::string> ReadString(const std::string& name) override
    {
        const QVariant value = FSettings.value(Key(name));
        // A missing value is invalid, and a value stored as a number or list is not a string; both
        // read as none.
        if (!value.isValid() || value.typeId() != QMetaType::QString)
            return std::nullopt;
        return value.toString().toStdString();
    }

    bool WriteString(const std::string& name, const std::string& value) override
    {
        FSettings.setValue(Key(name), QString::fromStdString(value));
        // sync writes at once so that status tells whether this write reached the store; any
        // access or format error gives false.
        FSettings.sync();
        return FSettings.status() == QSettings::NoError;
    }

private:
    QString Key(const std::string& name) const
    {
        // An empty group is the store's root, where names are used as they stand.
        return FGroup.isEmpty() ? QString::fromStdString(name) : FGroup + '/' + QString::fromStdString(name);
    }

    QSettings& FSettings;
    QString FGroup;
};

// The desktop clipboard follows the program's: the GIF file as image/gif beside the picture.
bool MirrorToDesktop(platform::TClipboardFormat format, const std::vector<std::uint8_t>& bytes)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr)
        return true;
    const platform::TClipboardFormat gifFormat = gif::GifClipboardFormat();
    auto* data = new QMimeData;
    const auto current = [&](platform::TClipboardFormat wanted) {
        // The format just stored comes from the new bytes and the other from the program's
        // clipboard, so the desktop gets both the GIF and the picture whichever was stored last.
        return wanted == format ? std::optional<std::vector<std::uint8_t>>(bytes)
                                : platform::Clipboard().GetData(wanted);
    };
    if (const auto gifBytes = current(gifFormat))
        data->setData("image/gif", QByteArray(reinterpret_cast<const char*>(gifBytes->data()),
                                              static_cast<qsizetype>(gifBytes->size())));
    if (const auto bitmap = current(platform::CF_BITMAP)) {
        QImage image;
        // A bitmap that does not load as BMP is left out, while any GIF bytes are still offered.
        if (image.loadFromData(bitmap->data(), static_cast<int>(bitmap->size()), "BMP"))
            data->setImageData(image);
    }
    // The clipboard takes ownership of the mime data. The function returns true in every case,
    // even when there is no desktop clipboard.
    clipboard->setMimeData(data);
    return true;
}

} // namespace

TMsgDlgBtn TQtServices::MessageBox(const std::string& text, const std::string& caption, TMsgDlgType kind,
                                   platform::TMsgDlgButtons buttons, TMsgDlgBtn defaultButton)
{
    // A box without a caption of its own has the program's, not the executable's name.
    const std::string& title = caption.empty() ? platform::ApplicationTitle() : caption;
    QMessageBox box(IconOf(kind), QString::fromStdString(title), QString::fromStdString(text), QMessageBox::NoButton,
                    QApplication::activeWindow());
    std::vector<std::pair<QAbstractButton*, TMsgDlgBtn>> added;
    // Each of the first 16 bit positions is tried as a button in turn, so buttons appear in enum
    // order; bits with no Qt counterpart are skipped.
    for (unsigned bit = 0; bit < 16; ++bit) {
        const auto button = static_cast<TMsgDlgBtn>(bit);
        if ((buttons & platform::ButtonBit(button)) != 0 && ToQt(button) != QMessageBox::NoButton)
            added.emplace_back(box.addButton(ToQt(button)), button);
    }
    // A button set with nothing Qt can show still gets an OK, so the box can always be closed.
    if (added.empty())
        added.emplace_back(box.addButton(QMessageBox::Ok), TMsgDlgBtn::mbOK);
    const TMsgDlgBtn escape = EscapeButton(buttons);
    for (const auto& [widget, button] : added) {
        if (button == defaultButton)
            box.setDefaultButton(qobject_cast<QPushButton*>(widget));
        if (button == escape)
            box.setEscapeButton(widget);
    }
    box.exec();
    // The clicked button is mapped back by its widget; a box closed without a click answers the
    // escape button.
    for (const auto& [widget, button] : added)
        if (box.clickedButton() == widget)
            return button;
    return escape;
}

void TQtServices::Beep() { QApplication::beep(); }

void TQtServices::ShowCursor(platform::TCursor cursor)
{
    // Only one override stays on Qt's cursor stack: the previous one is popped before a new one is
    // pushed, so repeated calls never pile up.
    if (FOverride) {
        QApplication::restoreOverrideCursor();
        FOverride = false;
    }
    if (cursor == platform::TCursor::crDefault)
        return;
    // The hourglass maps to Qt's wait cursor; every other cursor except the default shows the busy
    // cursor.
    QApplication::setOverrideCursor(cursor == platform::TCursor::crHourGlass ? Qt::WaitCursor : Qt::BusyCursor);
    FOverride = true;
}

void TQtServices::ProcessMessages() { QApplication::processEvents(); }

TQtSettingsStore::TQtSettingsStore() : FSettings(std::make_unique<QSettings>(Organization, Application)) {}

TQtSettingsStore::TQtSettingsStore(const QString& iniFile)
    : FSettings(std::make_unique<QSettings>(iniFile, QSettings::IniFormat))
{
}

TQtSettingsStore::~TQtSettingsStore() = default;

QString SettingsGroupOf(const std::string& path)
{
    std::string rest = path;
    // The user root is stripped only when the path starts with it. Example: the root followed by
    // "Editor\Palette\" gives "Editor/Palette"; a path without the root keeps all its text, with
    // backslashes turned into slashes.
    if (rest.rfind(UserRoot, 0) == 0)
        rest = rest.substr(std::char_traits<char>::length(UserRoot));
    QString group = QString::fromStdString(rest);
    group.replace('\\', '/');
    while (group.endsWith('/'))
        group.chop(1);
    return group;
}

std::unique_ptr<platform::TSettingsKey> TQtSettingsStore::OpenKey(const std::string& path, bool canCreate)
{
    const QString group = SettingsGroupOf(path);
    // A store that cannot be read or written opens no key at all, even for reading.
    if (FSettings->status() != QSettings::NoError || !FSettings->isWritable())
        return nullptr;
    // QSettings makes a group when a value is first written; an existing key shows as keys or
    // child groups under it.
    if (!canCreate && !group.isEmpty()) {
        FSettings->beginGroup(group);
        const bool exists = !FSettings->allKeys().isEmpty();
        FSettings->endGroup();
        if (!exists)
            return nullptr;
    }
    // The root path, whose group is empty, always opens, whether or not anything is stored there.
    return std::make_unique<TQtSettingsKey>(*FSettings, group);
}

void InstallQtPlatform(bool userSettings)
{
    // Function-local statics are built on the first call and live until the program ends; a later
    // call installs the same objects again.
    static TQtServices services;
    platform::InstallServices(&services);
    if (userSettings) {
        static TQtSettingsStore settings;
        platform::InstallSettingsStore(&settings);
    }
    platform::WakeMainThread = [] {
        // The queued call runs CheckSynchronize on the application object's thread from its event
        // loop, so the wake-up can be requested from any thread.
        QMetaObject::invokeMethod(qApp, [] { platform::CheckSynchronize(); }, Qt::QueuedConnection);
    };
    // Every store to the program's clipboard is passed on to the desktop's.
    platform::Clipboard().OnStore = MirrorToDesktop;
}

void StartEditor(bool userSettings)
{
    InstallQtPlatform(userSettings);
    gif::RegisterGIFImage();
    // The flag is added to the default paint flags, leaving the others as they were.
    gif::DefaultPaintFlags |= gif::paintDirect;
}

} // namespace ui
