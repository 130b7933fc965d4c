/*
 * Collects the server, sender, message and attachment choices for mailing one batch's
 * certificates, then runs the sending as a job and reports how it went. The constructor builds the
 * widgets, fills them from the stored settings, and only then creates the progress view, which
 * takes over the bar, its label and the cancel button. The test and the full batch share one path:
 * check the inputs, save settings and password, copy the widgets into an options value, and hand
 * that to start(). From there each result updates m_results and, in a full batch, m_counts, until
 * onFinished() turns them into the closing message. A timer runs beside the job to show how long a
 * connection attempt has been taking.
 */
#include "senddialog.h"

#include "certificatejob.h"
#include "jobprogressview.h"
#include "listcolumns.h"
#include "mailheaders.h"
#include "mailtext.h"
#include "passwordstore.h"
#include "reporttext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace {

// The order of the security choices in the box.
const SmtpSettings::Security securities[] = {
    SmtpSettings::Security::StartTls, SmtpSettings::Security::Tls, SmtpSettings::Security::None};

// Puts a setting's name under one common prefix, so "host" becomes "correo/host". Changing the
// prefix would orphan the settings already stored.
QString group(const char *key)
{
    return QStringLiteral("correo/") + QLatin1String(key);
}

// Google's limit for a Workspace account: 2,000 messages a day.
const char gmailHost[] = "smtp.gmail.com";
// Only a suggestion that suggestPerDay() puts into an empty field; the user can change it or clear
// it.
constexpr int gmailPerDay = 2000;

bool isAddress(const QString &text)
{
    const QString a = text.trimmed();
    const qsizetype at = a.indexOf(u'@');
    return MailHeaders::isSafeAddress(a) && a.indexOf(u'.', at) > at + 1 && !a.endsWith(u'.');
}

} // namespace

// The order matters: loadSettings() writes into widgets that build() makes, and JobProgressView
// receives pointers to three of them. The attachment box is connected after loading, so
// showFolder() is called once by hand for the initial choice.
SendDialog::SendDialog(const BatchRecord &record, QWidget *parent)
    : QDialog(parent), m_record(record), m_passwords(new PasswordStore(this)),
      m_connectingTimer(new QTimer(this))
{
    setWindowTitle(QStringLiteral("Enviar por correo"));
    setObjectName(QStringLiteral("SendDialog"));
    build();
    loadSettings();
    showFolder();
    connect(m_attachment, &QComboBox::currentIndexChanged, this, &SendDialog::showFolder);
    m_progress =
        new JobProgressView(m_bar, m_progressText, m_cancel, QStringLiteral("correos"), this);
    connect(m_progress, &JobProgressView::busyChanged, this,
            [this](bool busy) { setInputsEnabled(!busy); });
    // Both lines count from the same results, so they never disagree.
    m_progress->setLine([this](int, int total) {
        // Skipped recipients, m_counts[1], stay out of this line. With 40 sent, 10 skipped and 2
        // failed out of 100, it is given 42 done of 100, 40 sent and 2 failed.
        return MailText::progressLine(m_counts[0] + m_counts[2], total, m_counts[0], m_counts[2]);
    });
    // The text shows whole seconds; four ticks a second keep it from visibly missing one.
    m_connectingTimer->setInterval(250);
    connect(m_connectingTimer, &QTimer::timeout, this, &SendDialog::showConnecting);
}

CertificateSender::Attachment SendDialog::attachment() const
{
    // Relies on the order in which build() fills the box: 0 is JPEG, 1 is PDF. Settings store the
    // same choice as a bool, so a new entry would need changes in both places.
    return m_attachment->currentIndex() == 1 ? CertificateSender::Attachment::Pdf
                                             : CertificateSender::Attachment::Jpeg;
}

QList<MailRecipient> SendDialog::recipients(CertificateSender::Attachment kind) const
{
    return CertificateSender::recipients(m_record, kind);
}

// Lists the folders the attachments come from, each once and in the order first met. Paths are
// cleaned and given native separators before they are compared, so "a/b" and "a/./b" count as one
// folder.
QStringList SendDialog::folders(CertificateSender::Attachment kind) const
{
    QStringList out;
    auto add = [&out](const QString &folder) {
        const QString shown = QDir::toNativeSeparators(QDir::cleanPath(folder));
        if (!out.contains(shown))
            out << shown;
    };
    if (kind == CertificateSender::Attachment::Jpeg) {
        add(m_record.folder);
        return out;
    }
    // Each row's PDF comes from the newest export that wrote it, so one
    // batch can draw on several exports.
    for (const MailRecipient &r : recipients(kind)) {
        if (!r.attachment.isEmpty())
            add(QFileInfo(r.attachment).absolutePath());
    }
    // No recipient has a PDF. The folders of the exports that made PDFs are named instead, the
    // last export first, so that the dialog can still say where PDFs belong. The list stays empty
    // if no export made any.
    if (out.isEmpty()) {
        for (qsizetype i = m_record.exports.size() - 1; i >= 0; --i) {
            if (m_record.exports.at(i).pdfs)
                add(m_record.exports.at(i).folder);
        }
    }
    return out;
}

void SendDialog::showFolder()
{
    const QStringList where = folders(attachment());
    m_attachmentFolder->setText(attachment() == CertificateSender::Attachment::Jpeg
                                    ? MailText::jpegFolder(where)
                                    : MailText::pdfFolders(where));
}

QString SendDialog::nobodyText() const
{
    return MailText::nobody(attachment() == CertificateSender::Attachment::Pdf,
                            folders(attachment()));
}

// Stopping has to happen in this body: the job's result handler writes to m_results and m_counts,
// and those members are destroyed as soon as the body ends.
SendDialog::~SendDialog()
{
    // The message in hand is finished and journaled; no other is started.
    m_progress->stop();
}

void SendDialog::build()
{
    // Sets the object name and returns the same widget as a plain QWidget pointer, which is why
    // each caller casts it back to the type it has just created.
    auto named = [](QWidget *widget, const char *name) {
        widget->setObjectName(QLatin1String(name));
        return widget;
    };
    m_host = static_cast<QLineEdit *>(named(new QLineEdit, "SmtpHost"));
    m_host->setPlaceholderText(QStringLiteral("smtp.ejemplo.org"));
    m_port = static_cast<QSpinBox *>(named(new QSpinBox, "SmtpPort"));
    m_port->setRange(1, 65535);
    m_port->setValue(587);
    m_security = static_cast<QComboBox *>(named(new QComboBox, "SmtpSecurity"));
    m_security->addItems({QStringLiteral("STARTTLS"), QStringLiteral("SSL/TLS"),
                          QStringLiteral("Sin cifrar (sólo un servidor en este equipo)")});
    // Connected after the entries are added, because filling an empty box moves its index from -1
    // to 0 and would already call onSecurityChanged().
    connect(m_security, &QComboBox::currentIndexChanged, this, &SendDialog::onSecurityChanged);
    m_user = static_cast<QLineEdit *>(named(new QLineEdit, "SmtpUser"));
    m_password = static_cast<QLineEdit *>(named(new QLineEdit, "SmtpPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    m_remember = static_cast<QCheckBox *>(named(new QCheckBox, "RememberPassword"));
    m_remember->setText(QStringLiteral("Recordar contraseña"));
    m_remember->setToolTip(
        QStringLiteral("Se guarda en el llavero del sistema, nunca en un archivo."));
    m_fromName = static_cast<QLineEdit *>(named(new QLineEdit, "SenderName"));
    m_fromAddress = static_cast<QLineEdit *>(named(new QLineEdit, "SenderAddress"));
    m_caFile = static_cast<QLineEdit *>(named(new QLineEdit, "CaFile"));
    m_caFile->setPlaceholderText(
        QStringLiteral("sólo para el servidor propio de una organización"));
    auto *caButton = static_cast<QPushButton *>(named(new QPushButton, "CaFileButton"));
    caButton->setText(QStringLiteral("Elegir..."));
    connect(caButton, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(
            this, QStringLiteral("Certificado de la autoridad (CA)"), m_caFile->text(),
            QStringLiteral("Certificados (*.pem *.crt *.cer);;Todos los archivos (*)"));
        // Cancelling the file dialog returns an empty string, and the path already entered is then
        // kept.
        if (!file.isEmpty())
            m_caFile->setText(file);
    });
    m_rate = static_cast<QSpinBox *>(named(new QSpinBox, "SendRate"));
    m_rate->setRange(1, 6000);
    m_rate->setValue(30);
    m_rate->setSuffix(QStringLiteral(" por minuto"));
    m_perDay = static_cast<QLineEdit *>(named(new QLineEdit, "SendPerDay"));
    // The validator limits what is typed, but the field may also be left empty. toInt() then gives
    // 0, the value this dialog uses for no limit.
    m_perDay->setValidator(new QIntValidator(1, 1000000, m_perDay));
    m_perDay->setPlaceholderText(QStringLiteral("sin límite"));
    m_perDay->setToolTip(QStringLiteral(
        "Mensajes en 24 horas, contando los que Envios.csv anota como enviados. Al llegar, el "
        "envío se detiene y dice desde qué hora se puede continuar."));
    connect(m_host, &QLineEdit::textChanged, this, &SendDialog::suggestPerDay);

    auto *server = new QGroupBox(QStringLiteral("Servidor"));
    auto *serverForm = new QFormLayout(server);
    serverForm->addRow(QStringLiteral("Servidor"), m_host);
    auto *portRow = new QHBoxLayout;
    portRow->addWidget(m_port);
    portRow->addWidget(m_security, 1);
    serverForm->addRow(QStringLiteral("Puerto y seguridad"), portRow);
    serverForm->addRow(QStringLiteral("Usuario"), m_user);
    serverForm->addRow(QStringLiteral("Contraseña"), m_password);
    serverForm->addRow(QString(), m_remember);
    serverForm->addRow(QStringLiteral("Nombre del remitente"), m_fromName);
    serverForm->addRow(QStringLiteral("Dirección del remitente"), m_fromAddress);
    auto *caRow = new QHBoxLayout;
    caRow->addWidget(m_caFile, 1);
    caRow->addWidget(caButton);
    serverForm->addRow(QStringLiteral("Certificado de la autoridad (CA)"), caRow);
    auto *paceRow = new QHBoxLayout;
    paceRow->addWidget(m_rate);
    auto *perDayLabel = new QLabel(QStringLiteral("Máximo por día"));
    perDayLabel->setBuddy(m_perDay);
    paceRow->addWidget(perDayLabel);
    paceRow->addWidget(m_perDay, 1);
    serverForm->addRow(QStringLiteral("Ritmo"), paceRow);

    m_subject = static_cast<QLineEdit *>(named(new QLineEdit, "MailSubject"));
    m_body = static_cast<QPlainTextEdit *>(named(new QPlainTextEdit, "MailBody"));
    m_attachment = static_cast<QComboBox *>(named(new QComboBox, "MailAttachment"));
    m_attachment->addItems({QStringLiteral("JPEG"), QStringLiteral("PDF")});
    m_attachmentFolder = static_cast<QLabel *>(named(new QLabel, "AttachmentFolder"));
    m_attachmentFolder->setWordWrap(true);
    m_attachmentFolder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The placeholders offered in the hint come from the first recipient's values: a label "Nombre
    // " is shown as {Nombre}. Blank labels are left out, and with no recipients the list of labels
    // is empty.
    const QList<MailRecipient> all = recipients(CertificateSender::Attachment::Jpeg);
    QStringList labels;
    if (!all.isEmpty()) {
        for (const auto &pair : all.first().values) {
            if (!pair.first.trimmed().isEmpty())
                labels << u'{' + pair.first.trimmed() + u'}';
        }
    }
    auto *hint = new QLabel(MailText::placeholders(labels));
    hint->setWordWrap(true);
    auto *message = new QGroupBox(QStringLiteral("Mensaje"));
    auto *messageForm = new QFormLayout(message);
    messageForm->addRow(QStringLiteral("Asunto"), m_subject);
    messageForm->addRow(QStringLiteral("Texto"), m_body);
    messageForm->addRow(QString(), hint);
    messageForm->addRow(QStringLiteral("Adjuntar"), m_attachment);
    messageForm->addRow(QString(), m_attachmentFolder);

    m_status = static_cast<QLabel *>(named(new QLabel, "SendStatus"));
    m_status->setWordWrap(true);
    m_bar = static_cast<QProgressBar *>(named(new QProgressBar, "SendProgress"));
    m_progressText = static_cast<QLabel *>(named(new QLabel, "SendProgressText"));
    m_cancel = static_cast<QPushButton *>(named(new QPushButton, "CancelSend"));
    m_cancel->setText(QStringLiteral("Cancelar"));
    m_testButton = static_cast<QPushButton *>(named(new QPushButton, "SendTestButton"));
    m_testButton->setText(QStringLiteral("Enviar una prueba"));
    m_sendButton = static_cast<QPushButton *>(named(new QPushButton, "SendAllButton"));
    m_sendButton->setText(QStringLiteral("Enviar a todos"));
    m_closeButton = static_cast<QPushButton *>(named(new QPushButton, "CloseSendDialog"));
    m_closeButton->setText(QStringLiteral("Cerrar"));
    connect(m_testButton, &QPushButton::clicked, this, &SendDialog::sendTest);
    connect(m_sendButton, &QPushButton::clicked, this, &SendDialog::sendAll);
    connect(m_closeButton, &QPushButton::clicked, this, &SendDialog::reject);

    auto *progressRow = new QHBoxLayout;
    progressRow->addWidget(m_bar, 1);
    progressRow->addWidget(m_cancel);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_testButton);
    buttons->addStretch(1);
    buttons->addWidget(m_sendButton);
    buttons->addWidget(m_closeButton);

    // A recipient without a file has no certificate and counts nowhere. Of three recipients, one
    // complete, one with a file but a bad address and one without a file, certificates is 2 and
    // valid is 1. mayFail counts a part of valid, not an extra group.
    int valid = 0;
    int certificates = 0;
    int mayFail = 0;
    for (const MailRecipient &r : all) {
        valid += r.addressValid && !r.file.isEmpty() ? 1 : 0;
        certificates += r.file.isEmpty() ? 0 : 1;
        mayFail +=
            r.addressValid && !r.file.isEmpty() && ListColumns::hasAccentedLocalPart(r.address) ? 1
                                                                                                : 0;
    }
    auto *count = new QLabel(MailText::count(certificates, valid) +
                             (mayFail > 0 ? u' ' + MailText::mayFail(mayFail) + u'.' : QString()));
    count->setObjectName(QStringLiteral("SendCount"));

    // The widgets were created without a parent. Adding the groups and rows to this layout makes
    // them children of the dialog, which then deletes them.
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(count);
    layout->addWidget(server);
    layout->addWidget(message);
    layout->addWidget(m_status);
    layout->addLayout(progressRow);
    layout->addWidget(m_progressText);
    layout->addLayout(buttons);
}

// Fills the widgets from the stored settings, with a default for each missing one. Some setters
// fire signals that change other fields, so the order of the steps counts.
void SendDialog::loadSettings()
{
    const QSettings s;
    m_host->setText(s.value(group("host")).toString());
    const int security = s.value(group("security"), 0).toInt();
    // The index later selects an entry of securities, so a stored number outside 0 to 2 falls back
    // to 0.
    m_security->setCurrentIndex(security >= 0 && security < 3 ? security : 0);
    m_lastSecurity = m_security->currentIndex();
    // Set after the security, since changing that box runs onSecurityChanged(), which may replace
    // the port. This way the stored port has the last word.
    m_port->setValue(
        s.value(group("port"), SmtpSettings::defaultPort(securities[m_lastSecurity])).toInt());
    m_user->setText(s.value(group("user")).toString());
    m_remember->setChecked(s.value(group("rememberPassword"), false).toBool());
    m_fromName->setText(s.value(group("fromName")).toString());
    m_fromAddress->setText(s.value(group("fromAddress")).toString());
    m_caFile->setText(s.value(group("caFile")).toString());
    m_rate->setValue(s.value(group("rate"), 30).toInt());
    // Set after the host, because filling the host runs suggestPerDay(). A stored 0 clears such a
    // suggestion, which keeps the user's choice of no limit; the suggestion is made again only if
    // the setting was never saved.
    const int perDay = s.value(group("perDay"), 0).toInt();
    m_perDay->setText(perDay > 0 ? QString::number(perDay) : QString());
    if (!s.contains(group("perDay")))
        suggestPerDay();
    m_subject->setText(s.value(group("subject"), MailText::defaultSubject()).toString());
    m_body->setPlainText(s.value(group("body"), MailText::defaultBody()).toString());
    m_attachment->setCurrentIndex(s.value(group("attachPdf"), false).toBool() ? 1 : 0);

    // The keyring answers through a signal, so the connection is made before the read is
    // requested. The user may have typed a password by the time the answer comes, and that one is
    // kept.
    if (m_remember->isChecked() && !m_user->text().isEmpty()) {
        connect(
            m_passwords, &PasswordStore::readDone, this,
            [this](const QString &password, const QString &error) {
                if (!password.isEmpty() && m_password->text().isEmpty())
                    m_password->setText(password);
                else if (!error.isEmpty())
                    m_status->setText(MailText::keyringNotRead(error));
            },
            Qt::SingleShotConnection);
        m_passwords->read(PasswordStore::key(m_user->text(), m_host->text()));
    }
}

void SendDialog::saveSettings() const
{
    QSettings s;
    // Everything but the password.
    s.setValue(group("host"), m_host->text().trimmed());
    s.setValue(group("port"), m_port->value());
    s.setValue(group("security"), m_security->currentIndex());
    s.setValue(group("user"), m_user->text().trimmed());
    s.setValue(group("rememberPassword"), m_remember->isChecked());
    s.setValue(group("fromName"), m_fromName->text());
    s.setValue(group("fromAddress"), m_fromAddress->text().trimmed());
    s.setValue(group("caFile"), m_caFile->text());
    s.setValue(group("rate"), m_rate->value());
    // An empty field is saved as 0 rather than left out. The key then exists, and loadSettings()
    // no longer adds its suggestion.
    s.setValue(group("perDay"), m_perDay->text().toInt());
    s.setValue(group("subject"), m_subject->text());
    s.setValue(group("body"), m_body->toPlainText());
    s.setValue(group("attachPdf"), m_attachment->currentIndex() == 1);
}

// Brings the keyring in line with the check box. Checked with a password stores it, and unchecked
// removes the entry; checked with an empty password leaves the entry as it is. The key is built
// from user and host, as when loadSettings() reads it.
void SendDialog::keepPassword()
{
    const QString key = PasswordStore::key(m_user->text(), m_host->text());
    connect(
        m_passwords, &PasswordStore::writeDone, this,
        [this](const QString &error) {
            if (!error.isEmpty())
                m_status->setText(MailText::keyringNotWritten(error));
        },
        Qt::SingleShotConnection);
    if (m_remember->isChecked() && !m_password->text().isEmpty())
        m_passwords->write(key, m_password->text());
    else if (!m_remember->isChecked())
        m_passwords->remove(key);
}

// Runs on each change of the host, but never replaces a number already in the field. The
// comparison ignores case and outer spaces, so " SMTP.Gmail.com" also brings up 2000.
void SendDialog::suggestPerDay()
{
    if (m_perDay->text().isEmpty() &&
        m_host->text().trimmed().compare(QLatin1String(gmailHost), Qt::CaseInsensitive) == 0)
        m_perDay->setText(QString::number(gmailPerDay));
}

// Called by the timer while a job runs. A value of 0 or more is the time spent connecting, shown
// in whole seconds, so 4700 ms reads as 4. m_connectingShown makes the return to the progress text
// happen once; without it each tick would overwrite the status line.
void SendDialog::showConnecting()
{
    const qint64 ms = m_sender ? m_sender->connectingMs() : -1;
    if (ms >= 0) {
        m_connectingShown = true;
        m_status->setText(MailText::connecting(m_server.host, m_server.port, ms / 1000));
    } else if (m_connectingShown) {
        m_connectingShown = false;
        m_status->setText(progressText());
    }
}

// Counts are shown only for a full batch that has at least one result; before that, and for a
// test, the text just says that sending is under way.
QString SendDialog::progressText() const
{
    if (m_test || m_results.isEmpty())
        return MailText::sending(m_test, m_fromAddress->text().trimmed());
    return MailText::progress(m_counts[0], m_counts[1], m_counts[2], m_total);
}

void SendDialog::onSecurityChanged(int index)
{
    // The usual port follows the security, unless the user chose another.
    if (m_port->value() == SmtpSettings::defaultPort(securities[m_lastSecurity]))
        m_port->setValue(SmtpSettings::defaultPort(securities[index]));
    // Updated last, because the comparison above needs the security that was selected before this
    // change.
    m_lastSecurity = index;
}

// Reports only the first problem found, in the order of the tests below, and returns false after
// the user has seen it.
bool SendDialog::checkInputs()
{
    SmtpSettings server;
    server.host = m_host->text().trimmed();
    server.security = securities[m_security->currentIndex()];
    std::optional<MailText::Problem> problem;
    // Only host and security are filled in at this point, and isAllowed() is asked about those. An
    // empty user is accepted and then needs no password; the CA file is tested only for existence,
    // and only if one is named.
    if (server.host.isEmpty())
        problem = MailText::Problem::NoHost;
    else if (!server.isAllowed())
        problem = MailText::Problem::PlainTextElsewhere;
    else if (!isAddress(m_fromAddress->text()))
        problem = MailText::Problem::BadSender;
    else if (!m_user->text().trimmed().isEmpty() && m_password->text().isEmpty())
        problem = MailText::Problem::NoPassword;
    else if (!m_caFile->text().isEmpty() && !QFileInfo::exists(m_caFile->text()))
        problem = MailText::Problem::NoAuthorityFile;
    if (!problem)
        return true;
    QMessageBox::warning(this, QStringLiteral("Enviar por correo"),
                         MailText::problem(*problem, m_caFile->text()));
    return false;
}

// Copies the widgets into a value of its own, so the job does not read from the dialog while it
// runs. The recipients are built for the attachment kind chosen just before them.
CertificateSender::Options SendDialog::options() const
{
    CertificateSender::Options o;
    o.delivery.server.host = m_host->text().trimmed();
    o.delivery.server.port = m_port->value();
    o.delivery.server.security = securities[m_security->currentIndex()];
    o.delivery.server.user = m_user->text().trimmed();
    o.delivery.server.password = m_password->text();
    o.delivery.server.caFile = m_caFile->text();
    o.delivery.perMinute = m_rate->value();
    o.perDay = m_perDay->text().toInt();
    o.fromName = m_fromName->text();
    o.fromAddress = m_fromAddress->text().trimmed();
    o.subject = m_subject->text();
    o.body = m_body->toPlainText();
    o.attachment = attachment();
    o.folder = m_record.folder;
    o.recipients = recipients(o.attachment);
    return o;
}

void SendDialog::sendTest()
{
    if (isSending() || !checkInputs())
        return;
    saveSettings();
    keepPassword();
    CertificateSender::Options o = options();
    MailRecipient first;
    // Picks the test's recipient from the full list, so the list is cut down to that one only
    // afterwards.
    if (!CertificateSender::testRecipient(o, first)) {
        QMessageBox::warning(this, QStringLiteral("Enviar una prueba"), nobodyText());
        return;
    }
    o.recipients = {first};
    // A test is not written to the journal.
    o.journal = false;
    start(std::move(o), true);
}

void SendDialog::sendAll()
{
    if (isSending() || !checkInputs())
        return;
    saveSettings();
    keepPassword();
    CertificateSender::Options o = options();
    MailRecipient anyone;
    // Used only to learn whether anyone can be sent to; the recipient it finds is not used. The
    // journal is looked at after this, so the user is not asked to repair it when there is nobody
    // to send to.
    if (!CertificateSender::testRecipient(o, anyone)) {
        QMessageBox::warning(this, QStringLiteral("Enviar por correo"), nobodyText());
        return;
    }
    if (!journalUsable(o.folder))
        return;
    start(std::move(o), false);
}

// Returns true if the journal loads, or if the user agrees to a repair and it succeeds. Any other
// outcome returns false, and sendAll() then starts nothing.
bool SendDialog::journalUsable(const QString &folder)
{
    SendJournal journal(QDir(folder).filePath(QLatin1String(SendJournal::fileName)));
    SendJournal::LoadError error;
    if (journal.load(&error))
        return true;
    const QString title = QStringLiteral("Enviar por correo");
    // Only a bad line offers a repair; for other load errors the user is told and the sending ends
    // here.
    if (error.kind != SendJournal::LoadError::Kind::BadLine) {
        QMessageBox::warning(this, title, MailText::journalUnusable(error.message()));
        return false;
    }
    QMessageBox box(QMessageBox::Warning, title, MailText::journalDamaged(error.message()),
                    QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("JournalDamaged"));
    QPushButton *repair = box.addButton(QStringLiteral("Reparar"), QMessageBox::AcceptRole);
    repair->setObjectName(QStringLiteral("RepairJournal"));
    box.addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
    box.setDefaultButton(qobject_cast<QPushButton *>(box.buttons().constLast()));
    box.exec();
    // Anything other than pressing "Reparar" leaves the journal untouched.
    if (box.clickedButton() != repair)
        return false;
    int dropped = 0;
    QString why;
    if (!journal.repair(&dropped, &why)) {
        QMessageBox::warning(this, title, MailText::journalNotRepaired(why));
        return false;
    }
    m_status->setText(MailText::journalRepaired(dropped));
    return true;
}

// Resets the state of the previous run, then starts the job. The total, server and sender address
// are taken from the options first, because the options are moved into the job.
void SendDialog::start(CertificateSender::Options o, bool test)
{
    m_results.clear();
    m_counts = {0, 0, 0};
    m_total = int(o.recipients.size());
    m_test = test;
    m_server = o.delivery.server;
    m_status->setText(MailText::sending(test, o.fromAddress));
    auto job = CertificateSender::job(std::move(o));
    // A borrowed pointer: the work belongs to the job, which is handed to m_progress below. It is
    // for showConnecting() while the job runs, and onFinished() clears it.
    m_sender = static_cast<const CertificateSender *>(job->work());
    m_connectingShown = false;
    m_connectingTimer->start();
    // Connected before the job is run, so that no result is missed. A test keeps its result for
    // the final message but leaves the counts alone.
    connect(job.get(), &CertificateJob::result, this,
            [this, test](const CertificateResult &result) {
                m_results << result;
                if (test)
                    return;
                // Index 0 counts written, 1 skipped, and 2 every other status; progressText() and
                // the progress line read them by these positions.
                ++m_counts[result.status == CertificateResult::Status::Written   ? 0
                           : result.status == CertificateResult::Status::Skipped ? 1
                                                                                 : 2];
                // While the connecting line is on screen it is left there; showConnecting() brings
                // back the up-to-date counts when the connection attempt ends.
                if (!m_connectingShown)
                    m_status->setText(progressText());
            });
    m_progress->run(std::move(job),
                    [this, test](const CertificateJob &j, const CertificateReport &report) {
                        onFinished(j, report, test);
                    });
}

bool SendDialog::isSending() const
{
    return m_progress && m_progress->isRunning();
}

void SendDialog::onFinished(const CertificateJob &job, const CertificateReport &report, bool test)
{
    // The timer is stopped and the pointer dropped before any message box opens: a box runs its
    // own event loop, in which a further tick could otherwise use the finished job's work.
    m_connectingTimer->stop();
    m_sender = nullptr;
    m_connectingShown = false;
    const auto *sender = static_cast<const CertificateSender *>(job.work());
    const QString stopLine = MailText::stopped(sender->stop(), m_server);
    if (test) {
        // For a test that was not sent, the reason the whole job stopped takes precedence over the
        // single result. If the job ended without any result, a null pointer says so.
        const bool sent = report.written == 1;
        const QString text =
            sent ? MailText::testSent(m_fromAddress->text().trimmed())
            : !stopLine.isEmpty()
                ? stopLine
                : MailText::testNotSent(m_results.isEmpty() ? nullptr : &m_results.first());
        m_status->setText(text);
        if (sent)
            QMessageBox::information(this, QStringLiteral("Enviar una prueba"), text);
        else
            QMessageBox::warning(this, QStringLiteral("Enviar una prueba"), text);
        return;
    }

    // The last argument is how many recipients got no result: 97 results out of 100 leave 3.
    m_report = MailText::report(m_results, stopLine,
                                report.outcome == CertificateReport::Outcome::Cancelled,
                                m_total - int(m_results.size()));
    m_status->setText(m_report.first());
    const QString text = m_report.join(u'\n');
    // Decides between a warning and a plain notice. A recipient skipped because the mail had
    // already gone out is no cause for a warning, but a mail sent without being noted in the
    // journal is. A batch in which everyone had been served before therefore ends with the plain
    // notice.
    const bool anyNotSent =
        m_results.size() < m_total ||
        std::any_of(m_results.cbegin(), m_results.cend(), [](const CertificateResult &r) {
            return r.status != CertificateResult::Status::Written
                       ? r.reason != CertificateResult::Reason::AlreadySent
                       : r.reason == CertificateResult::Reason::JournalFailed;
        });
    if (!stopLine.isEmpty() || anyNotSent)
        QMessageBox::warning(this, QStringLiteral("Envío terminado"), text);
    else
        QMessageBox::information(this, QStringLiteral("Envío terminado"), text);
}

// Called whenever the progress view turns busy or idle. The cancel button is not in the list,
// since it has to work during a run. The casts give the entries one common type, which the braced
// list needs.
void SendDialog::setInputsEnabled(bool enabled)
{
    for (QWidget *w : {static_cast<QWidget *>(m_host), static_cast<QWidget *>(m_port),
                       static_cast<QWidget *>(m_security), static_cast<QWidget *>(m_user),
                       static_cast<QWidget *>(m_password), static_cast<QWidget *>(m_remember),
                       static_cast<QWidget *>(m_fromName), static_cast<QWidget *>(m_fromAddress),
                       static_cast<QWidget *>(m_caFile), static_cast<QWidget *>(m_rate),
                       static_cast<QWidget *>(m_perDay), static_cast<QWidget *>(m_subject),
                       static_cast<QWidget *>(m_body), static_cast<QWidget *>(m_attachment),
                       static_cast<QWidget *>(m_testButton), static_cast<QWidget *>(m_sendButton),
                       static_cast<QWidget *>(m_closeButton)})
        w->setEnabled(enabled);
}

// Escape, the window's close button and "Cerrar" all arrive here, so returning early keeps the
// dialog open in each case.
void SendDialog::reject()
{
    // Closing while sending would leave the batch running unseen.
    if (isSending())
        return;
    QDialog::reject();
}
