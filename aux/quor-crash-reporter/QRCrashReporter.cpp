/*
 * Waits for a crash report and lets the user save, copy or mail it from one window. The
 * constructor notes the file sizes and builds the window hidden; start() then runs the checks
 * until reportCrash() finds a log, keeps the cut report in m_crashLog and shows the window. The
 * button actions build their text from that member and the fields. Both endings, the checks
 * running out and the window closing, emit finished(), on which main quits the program. start()
 * has to come before delayedCrashLogDiscovery(), which uses the timer made there.
 */
#include "QRCrashReporter.h"

#include "AtomicFile.h"
#include "QRCrashReport.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// The report window: closing it ends the reporter.
class ReportWindow : public QWidget {
public:
    explicit ReportWindow(std::function<void()> closing) : m_closing(std::move(closing)) {}

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // The callback runs while the window and its fields still exist, because windowClosing()
        // reads the e-mail field.
        m_closing();
        event->accept();
    }

private:
    std::function<void()> m_closing;
};

// A missing file, or a link that leads nowhere, gives 0 like an empty one, so grownLog() treats
// them alike: no report yet.
qint64 fileSize(const QString& path)
{
    const QFileInfo info(path); // follows a symbolic link
    return info.exists() ? info.size() : 0;
}

} // namespace

QRCrashReporter::QRCrashReporter(const QString& crashLog, const QString& reportsDir,
                                 std::shared_ptr<UserDefaults> settings, QString supportAddress,
                                 QRMailDelivery delivery)
    : m_watchedLog(crashLog),
      m_reportsDir(reportsDir),
      m_settings(std::move(settings)),
      m_supportAddress(std::move(supportAddress)),
      m_delivery(std::move(delivery))
{
    // Handed a log, all of it is new; else what is there now is old.
    if (m_watchedLog.isEmpty())
        m_sizesAtStart = reportSizes();
    // Built before any check, since reportCrash() fills the fields without testing their pointers.
    buildWindow();
}

QRCrashReporter::~QRCrashReporter() = default;

void QRCrashReporter::start()
{
    m_timer = new QTimer(this);
    m_timer->setInterval(CheckIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &QRCrashReporter::delayedCrashLogDiscovery);
    m_timer->start();
    // The timer has to be running before this direct call: delayedCrashLogDiscovery() does nothing
    // while it is stopped. A log handed over on the command line is thus shown without the first
    // 0.8 seconds of waiting.
    delayedCrashLogDiscovery();
}

void QRCrashReporter::delayedCrashLogDiscovery()
{
    if (!m_timer->isActive())
        return;
    // Counts down from MaxChecks: calls 1 to 100 see 100 down to 1 and look for a report, and call
    // 101 sees 0 and gives up. With the first call at 0 s, the last look comes after about 79.2 s
    // and the end after 80 s.
    if (m_checksLeft-- <= 0) {
        m_timer->stop();
        Q_EMIT finished();
        return;
    }
    // Once a report is shown the timer stays off, so no later check fills the fields again over
    // what the user types, and finished() then comes from closing the window.
    if (reportCrash())
        m_timer->stop();
}

// Maps file name, without folder, to size in bytes. The constructor's result is the baseline that
// grownLog() compares a fresh one with, so both have to use the same keys.
QHash<QString, qint64> QRCrashReporter::reportSizes() const
{
    QHash<QString, qint64> sizes;
    const QDir dir(m_reportsDir);
    for (const QFileInfo& info : dir.entryInfoList({QStringLiteral("Quor_*.crash")}, QDir::Files))
        sizes.insert(info.fileName(), info.size());
    return sizes;
}

// The path of the log to report, or an empty string when there is none yet.
QString QRCrashReporter::grownLog() const
{
    if (!m_watchedLog.isEmpty())
        return fileSize(m_watchedLog) > 0 ? m_watchedLog : QString();
    QString newest;
    QDateTime newestTime;
    const QHash<QString, qint64> now = reportSizes();
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        // A file unknown at the start counts from 0, so it is taken as soon as it holds a byte.
        // One that had 4000 bytes is passed over at 4000 or less and taken at 5200.
        if (it.value() <= m_sizesAtStart.value(it.key(), 0))
            continue;
        const QString path = QDir(m_reportsDir).filePath(it.key());
        const QDateTime time = QFileInfo(path).lastModified();
        // The hash has no useful order, so the modification time picks among several grown files.
        // The first candidate is taken without comparing, as newestTime is not yet set.
        if (newest.isEmpty() || time > newestTime) {
            newest = path;
            newestTime = time;
        }
    }
    return newest;
}

// Returns true as soon as a log has been found, even if no report can be cut out of it: the window
// then opens with the NotAvailable text.
bool QRCrashReporter::reportCrash()
{
    const QString path = grownLog();
    if (path.isEmpty())
        return false;
    m_reportPath = path;
    QFile file(path);
    // A file that cannot be opened gives empty text, which cutLastReport() turns into
    // NotAvailable.
    const QString text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    m_crashLog = QRCrashReport::cutLastReport(text);
    m_reportView->setPlainText(m_crashLog);
    if (m_settings)
        m_emailField->setText(m_settings->stringForKey(QString::fromLatin1(EmailAddressKey)).value_or(QString()));
    // With the prompt selected and the focus set below, the first key typed replaces the prompt.
    m_explaView->selectAll();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    m_explaView->setFocus();
    return true;
}

// The widgets become children of m_window and are deleted with it; the member pointers only refer
// to them. The object names are what QRCrashReporterProbe reports as "name", so renaming one
// changes what a test sees.
void QRCrashReporter::buildWindow()
{
    m_window = std::make_unique<ReportWindow>([this] { windowClosing(); });
    m_window->setObjectName(QStringLiteral("QuorCrashReporterWindow"));
    m_window->setWindowTitle(tr("Quor Crash Reporter"));
    auto* layout = new QVBoxLayout(m_window.get());
    const bool canSend = isRealAddress(m_supportAddress);
    auto* intro = new QLabel(
        canSend ? tr("Quor quit unexpectedly. The report below can be sent to the developers (%1), with your "
                     "address and a few words on what you were doing. Nothing is sent until you press Send; you "
                     "can also save the report to a file or copy it.")
                      .arg(m_supportAddress)
                : tr("Quor quit unexpectedly. No address to send crash reports to is set up (the setting "
                     "\"CrashReportAddress\" of Quor's preferences), so the report cannot be sent from here. Save "
                     "it to a file with Save Report..., or copy it with Copy Report, and send it to the developers "
                     "yourself, with a few words on what you were doing."),
        m_window.get());
    intro->setObjectName(QStringLiteral("introLabel"));
    // The address comes from a settings file; as plain text, any markup in it is shown as written.
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* form = new QFormLayout;
    m_emailField = new QLineEdit(m_window.get());
    m_emailField->setObjectName(QStringLiteral("emailField"));
    m_shortDescField = new QLineEdit(m_window.get());
    m_shortDescField->setObjectName(QStringLiteral("shortDescField"));
    // No length limit on the field: a line edit's limit cuts a character of two UTF-16 units in
    // half. The description is cut when it is sent (QRCrashReport::shortDescription).
    m_explaView = new QPlainTextEdit(m_window.get());
    m_explaView->setObjectName(QStringLiteral("explaView"));
    m_explaView->setPlainText(tr("Please describe what you were doing when Quor crashed."));
    m_reportView = new QPlainTextEdit(m_window.get());
    m_reportView->setObjectName(QStringLiteral("reportView"));
    m_reportView->setReadOnly(true);
    m_reportView->setLineWrapMode(QPlainTextEdit::NoWrap);
    form->addRow(tr("Your e-mail address:"), m_emailField);
    form->addRow(tr("Short description:"), m_shortDescField);
    form->addRow(tr("Explanation:"), m_explaView);
    form->addRow(tr("Crash report:"), m_reportView);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(m_window.get());
    // Nothing listens to the button box's own accepted or rejected signals: each button is
    // connected to its action directly, and its role only guides its place in the row.
    QPushButton* save = buttons->addButton(tr("Save Report..."), QDialogButtonBox::ActionRole);
    save->setObjectName(QStringLiteral("saveButton"));
    connect(save, &QPushButton::clicked, this, &QRCrashReporter::saveReportAction);
    QPushButton* copy = buttons->addButton(tr("Copy Report"), QDialogButtonBox::ActionRole);
    copy->setObjectName(QStringLiteral("copyButton"));
    connect(copy, &QPushButton::clicked, this, &QRCrashReporter::copyReportAction);
    if (canSend) {
        QPushButton* send = buttons->addButton(tr("Send"), QDialogButtonBox::AcceptRole);
        send->setObjectName(QStringLiteral("sendButton"));
        send->setDefault(true);
        connect(send, &QPushButton::clicked, this, &QRCrashReporter::sendReportAction);
    }
    layout->addWidget(buttons);
    m_window->resize(640, 560);
}

bool QRCrashReporter::isRealAddress(const QString& address)
{
    const QString trimmed = address.trimmed();
    const qsizetype at = trimmed.lastIndexOf(QLatin1Char('@'));
    // Position -1 means no "@", 0 an empty mailbox, and the last position an empty domain. An
    // empty address fails here too.
    if (at <= 0 || at == trimmed.size() - 1 || trimmed.contains(QLatin1Char(' ')))
        return false;
    const QString domain = trimmed.mid(at + 1).toLower();
    // The dot in the suffix matters: "quor.invalid" is refused, while "notinvalid" is a different
    // domain and passes. Lower case above makes ".INVALID" count as well.
    return domain != QLatin1String("invalid") && !domain.endsWith(QLatin1String(".invalid"));
}

QString QRCrashReporter::reportText() const
{
    // These are the values sendReportAction() hands to sendReport(). Keep the two alike, or a
    // saved or copied report will differ from the mailed one.
    return QRCrashReport::mailBody(m_emailField->text().trimmed(),
                                   QRCrashReport::shortDescription(m_shortDescField->text()),
                                   m_explaView->toPlainText(), m_crashLog);
}

void QRCrashReporter::saveReportAction()
{
    // Only the last suffix is replaced: "Quor_1.2.crash" is offered as "Quor_1.2.txt". The plain
    // name serves when no report has been found.
    const QString name = m_reportPath.isEmpty() ? QStringLiteral("Quor crash report.txt")
                                                : QFileInfo(m_reportPath).completeBaseName() + QStringLiteral(".txt");
    auto* panel = new QFileDialog(m_window.get(), tr("Save Report"), QDir::home().filePath(name));
    panel->setObjectName(QStringLiteral("QuorSaveReportPanel"));
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    // Qt's own panel is made of widgets, which QRCrashReporterProbe can list.
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    connect(panel, &QFileDialog::fileSelected, this, [this](const QString& path) { saveReport(path); });
    // open() returns at once; the path arrives later through fileSelected, and the panel deletes
    // itself when closed.
    panel->open();
}

bool QRCrashReporter::saveReport(const QString& path)
{
    QString reason;
    if (AtomicFile::writeWhole(path, reportText().toUtf8(), &reason))
        return true;
    // Both values go into one arg() call, so a "%2" in the path is not taken for the place of the
    // reason. The box is not waited for: false is returned while it is still open.
    auto* box = new QMessageBox(QMessageBox::Warning, tr("The report could not be saved"),
                                tr("%1: %2").arg(QDir::toNativeSeparators(path), reason), QMessageBox::Ok,
                                m_window.get());
    box->setObjectName(QStringLiteral("QuorReportNotSaved"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
    return false;
}

void QRCrashReporter::copyReportAction()
{
    QApplication::clipboard()->setText(reportText());
}

// The window stays open when the e-mail address is missing or no delivery method exists, so the
// user can correct the field, save or copy. Otherwise it closes, which runs windowClosing() and
// ends the reporter.
void QRCrashReporter::sendReportAction()
{
    // Nowhere to send to: the window offers saving and copying instead.
    if (!isRealAddress(m_supportAddress))
        return;
    if (m_emailField->text().trimmed().isEmpty()) {
        auto* box = new QMessageBox(QMessageBox::Critical, tr("Contact Information Required"),
                                    tr("Please provide your email address to contact you if needed"), QMessageBox::Ok,
                                    m_window.get());
        box->setObjectName(QStringLiteral("QuorContactRequired"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        box->open();
        return;
    }
    if (!sendReport(m_emailField->text().trimmed(), QRCrashReport::shortDescription(m_shortDescField->text()),
                    m_explaView->toPlainText()))
        return;
    m_window->close();
}

// The result says whether the window may close, not whether the mail went out: it is true after a
// delivery and also when the user gives up. The call blocks during delivery and while a box is
// open.
bool QRCrashReporter::sendReport(const QString& email, const QString& description, const QString& explanation)
{
    // Tested ahead of the loop because Try Again could not help: the method is chosen once, when
    // QRMailDelivery is constructed.
    if (m_delivery.method() == QRMailDelivery::Method::None) {
        QMessageBox box(QMessageBox::Warning, tr("Unable to send crash report"), tr("Delivery class not configured"),
                        QMessageBox::Ok, m_window.get());
        box.setObjectName(QStringLiteral("QuorDeliveryNotConfigured"));
        box.exec();
        return false;
    }
    const QString body = QRCrashReport::mailBody(email, description, explanation, m_crashLog);
    QString why;
    while (!m_delivery.deliver(m_supportAddress, QRCrashReport::MailSubject, body, &why)) {
        QMessageBox box(QMessageBox::Warning, tr("Unable to send crash report"), why, QMessageBox::NoButton,
                        m_window.get());
        box.setObjectName(QStringLiteral("QuorDeliveryFailed"));
        QPushButton* again = box.addButton(tr("Try Again"), QMessageBox::AcceptRole);
        box.addButton(tr("Quit"), QMessageBox::RejectRole);
        box.setDefaultButton(again);
        box.exec();
        // Quit, or dismissing the box with Escape, ends the loop; Try Again hands over the same
        // body once more.
        if (box.clickedButton() != again)
            return true; // given up: the window closes as after a delivery
    }
    return true;
}

void QRCrashReporter::windowClosing()
{
    // The address is kept even if nothing was sent, and an emptied field clears the remembered
    // one. It is written out before finished(), since that signal ends the program. Without
    // settings nothing is remembered.
    if (m_settings) {
        m_settings->setObject(m_emailField->text().trimmed(), QString::fromLatin1(EmailAddressKey));
        m_settings->synchronize();
    }
    Q_EMIT finished();
}
