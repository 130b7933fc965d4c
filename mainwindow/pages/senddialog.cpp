#include "senddialog.h"

#include "certificatejob.h"
#include "jobprogressview.h"
#include "mailheaders.h"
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
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

const char *SendDialog::defaultSubject = "Tu certificado";
const char *SendDialog::defaultBody = "Hola, {nombre}:\n"
                                      "\n"
                                      "Te enviamos adjunto tu certificado.\n"
                                      "\n"
                                      "Un saludo cordial.\n";

namespace {

// The order of the security choices in the box.
const SmtpSettings::Security securities[] = {
    SmtpSettings::Security::StartTls, SmtpSettings::Security::Tls, SmtpSettings::Security::None};

QString group(const char *key)
{
    return QStringLiteral("correo/") + QLatin1String(key);
}

bool isAddress(const QString &text)
{
    const QString a = text.trimmed();
    const qsizetype at = a.indexOf(u'@');
    return MailHeaders::isSafeAddress(a) && a.indexOf(u'.', at) > at + 1 && !a.endsWith(u'.');
}

} // namespace

SendDialog::SendDialog(const BatchRecord &record, QWidget *parent)
    : QDialog(parent), m_record(record), m_passwords(new PasswordStore(this))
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
}

CertificateSender::Attachment SendDialog::attachment() const
{
    return m_attachment->currentIndex() == 1 ? CertificateSender::Attachment::Pdf
                                             : CertificateSender::Attachment::Jpeg;
}

QList<MailRecipient> SendDialog::recipients(CertificateSender::Attachment kind) const
{
    return CertificateSender::recipients(m_record, kind);
}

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
    if (attachment() == CertificateSender::Attachment::Jpeg)
        m_attachmentFolder->setText(
            QStringLiteral("Se adjuntan los JPEG de la carpeta de los certificados: %1")
                .arg(where.join(QLatin1String("; "))));
    else if (where.isEmpty())
        m_attachmentFolder->setText(
            QStringLiteral("Ninguna exportación de este lote escribió los PDF: márquelos en «PDF "
                           "para imprimir y enviar» y pulse «GENERAR TODO»."));
    else
        m_attachmentFolder->setText(QStringLiteral("Se adjuntan los PDF de %1: %2")
                                        .arg(where.size() > 1 ? QStringLiteral("las exportaciones")
                                                              : QStringLiteral("la exportación"),
                                             where.join(QLatin1String("; "))));
}

QString SendDialog::nobodyText() const
{
    const QStringList where = folders(attachment());
    const bool pdf = attachment() == CertificateSender::Attachment::Pdf;
    if (where.isEmpty())
        return QStringLiteral("No hay nada que enviar: ninguna exportación de este lote escribió "
                              "los PDF. Márquelos en «PDF para imprimir y enviar» y pulse "
                              "«GENERAR TODO», o adjunte el JPEG.");
    return QStringLiteral("Ninguna persona de la lista tiene a la vez una dirección válida y su "
                          "%1 en %2 %3.")
        .arg(pdf ? QStringLiteral("PDF") : QStringLiteral("certificado"),
             where.size() > 1 ? QStringLiteral("las carpetas") : QStringLiteral("la carpeta"),
             where.join(QLatin1String(", ")));
}

SendDialog::~SendDialog()
{
    // The message in hand is finished and journaled; no other is started.
    m_progress->stop();
}

void SendDialog::build()
{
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
        if (!file.isEmpty())
            m_caFile->setText(file);
    });
    m_rate = static_cast<QSpinBox *>(named(new QSpinBox, "SendRate"));
    m_rate->setRange(1, 6000);
    m_rate->setValue(30);
    m_rate->setSuffix(QStringLiteral(" por minuto"));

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
    serverForm->addRow(QStringLiteral("Ritmo"), m_rate);

    m_subject = static_cast<QLineEdit *>(named(new QLineEdit, "MailSubject"));
    m_body = static_cast<QPlainTextEdit *>(named(new QPlainTextEdit, "MailBody"));
    m_attachment = static_cast<QComboBox *>(named(new QComboBox, "MailAttachment"));
    m_attachment->addItems({QStringLiteral("JPEG"), QStringLiteral("PDF")});
    m_attachmentFolder = static_cast<QLabel *>(named(new QLabel, "AttachmentFolder"));
    m_attachmentFolder->setWordWrap(true);
    m_attachmentFolder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    const QList<MailRecipient> all = recipients(CertificateSender::Attachment::Jpeg);
    QStringList labels;
    if (!all.isEmpty()) {
        for (const auto &pair : all.first().values) {
            if (!pair.first.trimmed().isEmpty())
                labels << u'{' + pair.first.trimmed() + u'}';
        }
    }
    auto *hint = new QLabel(QStringLiteral("{nombre} es el nombre impreso en el certificado%1.")
                                .arg(labels.isEmpty() ? QString()
                                                      : QStringLiteral("; también: ") +
                                                            labels.join(QLatin1String(", "))));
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

    int valid = 0;
    int certificates = 0;
    for (const MailRecipient &r : all) {
        valid += r.addressValid && !r.file.isEmpty() ? 1 : 0;
        certificates += r.file.isEmpty() ? 0 : 1;
    }
    auto *count =
        new QLabel(QStringLiteral("%1 certificados; %2 con una dirección de correo válida.")
                       .arg(certificates)
                       .arg(valid));
    count->setObjectName(QStringLiteral("SendCount"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(count);
    layout->addWidget(server);
    layout->addWidget(message);
    layout->addWidget(m_status);
    layout->addLayout(progressRow);
    layout->addWidget(m_progressText);
    layout->addLayout(buttons);
}

void SendDialog::loadSettings()
{
    const QSettings s;
    m_host->setText(s.value(group("host")).toString());
    const int security = s.value(group("security"), 0).toInt();
    m_security->setCurrentIndex(security >= 0 && security < 3 ? security : 0);
    m_lastSecurity = m_security->currentIndex();
    m_port->setValue(
        s.value(group("port"), SmtpSettings::defaultPort(securities[m_lastSecurity])).toInt());
    m_user->setText(s.value(group("user")).toString());
    m_remember->setChecked(s.value(group("rememberPassword"), false).toBool());
    m_fromName->setText(s.value(group("fromName")).toString());
    m_fromAddress->setText(s.value(group("fromAddress")).toString());
    m_caFile->setText(s.value(group("caFile")).toString());
    m_rate->setValue(s.value(group("rate"), 30).toInt());
    m_subject->setText(s.value(group("subject"), QString::fromUtf8(defaultSubject)).toString());
    m_body->setPlainText(s.value(group("body"), QString::fromUtf8(defaultBody)).toString());
    m_attachment->setCurrentIndex(s.value(group("attachPdf"), false).toBool() ? 1 : 0);

    if (m_remember->isChecked() && !m_user->text().isEmpty()) {
        connect(
            m_passwords, &PasswordStore::readDone, this,
            [this](const QString &password, const QString &error) {
                if (!password.isEmpty() && m_password->text().isEmpty())
                    m_password->setText(password);
                else if (!error.isEmpty())
                    m_status->setText(
                        QStringLiteral("No se pudo leer la contraseña del llavero del "
                                       "sistema: %1")
                            .arg(error));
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
    s.setValue(group("subject"), m_subject->text());
    s.setValue(group("body"), m_body->toPlainText());
    s.setValue(group("attachPdf"), m_attachment->currentIndex() == 1);
}

void SendDialog::keepPassword()
{
    const QString key = PasswordStore::key(m_user->text(), m_host->text());
    connect(
        m_passwords, &PasswordStore::writeDone, this,
        [this](const QString &error) {
            if (!error.isEmpty())
                m_status->setText(QStringLiteral("La contraseña no se guardó: el llavero del "
                                                 "sistema no respondió (%1). Se usará sólo "
                                                 "mientras el programa siga abierto.")
                                      .arg(error));
        },
        Qt::SingleShotConnection);
    if (m_remember->isChecked() && !m_password->text().isEmpty())
        m_passwords->write(key, m_password->text());
    else if (!m_remember->isChecked())
        m_passwords->remove(key);
}

void SendDialog::onSecurityChanged(int index)
{
    // The usual port follows the security, unless the user chose another.
    if (m_port->value() == SmtpSettings::defaultPort(securities[m_lastSecurity]))
        m_port->setValue(SmtpSettings::defaultPort(securities[index]));
    m_lastSecurity = index;
}

bool SendDialog::checkInputs()
{
    QString problem;
    SmtpSettings server;
    server.host = m_host->text().trimmed();
    server.security = securities[m_security->currentIndex()];
    if (server.host.isEmpty())
        problem = QStringLiteral("Escriba el servidor de correo.");
    else if (!server.isAllowed())
        problem = QStringLiteral("Sin cifrar sólo se admite un servidor en este equipo "
                                 "(localhost o 127.0.0.1): la contraseña y los certificados "
                                 "viajarían a la vista. Elija STARTTLS o SSL/TLS.");
    else if (!isAddress(m_fromAddress->text()))
        problem = QStringLiteral("Escriba una dirección de remitente válida.");
    else if (!m_user->text().trimmed().isEmpty() && m_password->text().isEmpty())
        problem = QStringLiteral("Escriba la contraseña.");
    else if (!m_caFile->text().isEmpty() && !QFileInfo::exists(m_caFile->text()))
        problem =
            QStringLiteral("No existe el certificado de la autoridad %1.").arg(m_caFile->text());
    if (problem.isEmpty())
        return true;
    QMessageBox::warning(this, QStringLiteral("Enviar por correo"), problem);
    return false;
}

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
    if (!CertificateSender::testRecipient(o, first)) {
        QMessageBox::warning(this, QStringLiteral("Enviar una prueba"), nobodyText());
        return;
    }
    o.recipients = {first};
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
    if (!CertificateSender::testRecipient(o, anyone)) {
        QMessageBox::warning(this, QStringLiteral("Enviar por correo"), nobodyText());
        return;
    }
    start(std::move(o), false);
}

void SendDialog::start(CertificateSender::Options o, bool test)
{
    m_results.clear();
    m_status->setText(test ? QStringLiteral("Enviando la prueba a %1...").arg(o.fromAddress)
                           : QStringLiteral("Enviando..."));
    auto job = CertificateSender::job(std::move(o));
    connect(job.get(), &CertificateJob::result, this,
            [this](const CertificateResult &result) { m_results << result; });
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
    const auto *sender = static_cast<const CertificateSender *>(job.work());
    const CertificateResult::Reason stop = sender->stopReason();
    const QString stopLine =
        stop == CertificateResult::Reason::None
            ? QString()
            : QStringLiteral("El envío se detuvo: %1%2.")
                  .arg(ReportText::reason(stop),
                       sender->stopDetail().isEmpty()
                           ? QString()
                           : QStringLiteral(" (el servidor dijo: «%1»)").arg(sender->stopDetail()));
    if (test) {
        const bool sent = report.written == 1;
        QString text;
        if (sent) {
            text = QStringLiteral("Mensaje de prueba enviado a %1.")
                       .arg(m_fromAddress->text().trimmed());
        } else if (!stopLine.isEmpty()) {
            text = stopLine;
        } else if (!m_results.isEmpty()) {
            text = QStringLiteral("La prueba no se envió: %1 %2")
                       .arg(ReportText::reason(m_results.first().reason), m_results.first().detail);
        } else {
            text = QStringLiteral("La prueba no se envió.");
        }
        m_status->setText(text);
        if (sent)
            QMessageBox::information(this, QStringLiteral("Enviar una prueba"), text);
        else
            QMessageBox::warning(this, QStringLiteral("Enviar una prueba"), text);
        return;
    }

    QStringList notSent;
    int sent = 0;
    int already = 0;
    for (const CertificateResult &r : std::as_const(m_results)) {
        if (r.status == CertificateResult::Status::Written) {
            ++sent;
        } else if (r.reason == CertificateResult::Reason::AlreadySent) {
            ++already;
        } else {
            notSent << QStringLiteral("fila %1 (%2): %3%4")
                           .arg(r.row)
                           .arg(r.name.isEmpty() ? QStringLiteral("sin nombre") : r.name,
                                ReportText::reason(r.reason),
                                r.detail.isEmpty() ? QString() : QStringLiteral(", ") + r.detail);
        }
    }
    m_report.clear();
    m_report << QStringLiteral("Correo: %1 enviados, %2 no enviados%3.")
                    .arg(sent)
                    .arg(notSent.size())
                    .arg(already > 0 ? QStringLiteral(", %1 ya enviados antes").arg(already)
                                     : QString());
    if (!stopLine.isEmpty())
        m_report << stopLine;
    if (report.outcome == CertificateReport::Outcome::Cancelled)
        m_report << QStringLiteral("Envío cancelado; lo que falta se puede enviar después.");
    const int shown = 20;
    m_report << notSent.mid(0, shown);
    if (notSent.size() > shown)
        m_report << QStringLiteral("y %1 más (ver Envios.csv)").arg(notSent.size() - shown);
    m_status->setText(m_report.first());
    const QString text = m_report.join(u'\n');
    if (!stopLine.isEmpty() || !notSent.isEmpty())
        QMessageBox::warning(this, QStringLiteral("Envío terminado"), text);
    else
        QMessageBox::information(this, QStringLiteral("Envío terminado"), text);
}

void SendDialog::setInputsEnabled(bool enabled)
{
    for (QWidget *w : {static_cast<QWidget *>(m_host), static_cast<QWidget *>(m_port),
                       static_cast<QWidget *>(m_security), static_cast<QWidget *>(m_user),
                       static_cast<QWidget *>(m_password), static_cast<QWidget *>(m_remember),
                       static_cast<QWidget *>(m_fromName), static_cast<QWidget *>(m_fromAddress),
                       static_cast<QWidget *>(m_caFile), static_cast<QWidget *>(m_rate),
                       static_cast<QWidget *>(m_subject), static_cast<QWidget *>(m_body),
                       static_cast<QWidget *>(m_attachment), static_cast<QWidget *>(m_testButton),
                       static_cast<QWidget *>(m_sendButton), static_cast<QWidget *>(m_closeButton)})
        w->setEnabled(enabled);
}

void SendDialog::reject()
{
    // Closing while sending would leave the batch running unseen.
    if (isSending())
        return;
    QDialog::reject();
}
