#ifndef SENDDIALOG_H
#define SENDDIALOG_H

#include "batchrecord.h"
#include "certificatesender.h"

#include <QDialog>
#include <QList>
#include <QStringList>

#include <array>

class JobProgressView;
class PasswordStore;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTimer;

// "Enviar por correo": the user's mail server, the message, a test message to
// the sender's own address, then every certificate of the batch. The server
// settings are remembered, the password only in the system's keyring and only
// when "Recordar contraseña" is ticked.
class SendDialog : public QDialog
{
    Q_OBJECT

public:
    // The certificates of a batch record: the JPEGs beside it, or the PDFs
    // its newest exports wrote; Envios.csv beside it.
    explicit SendDialog(const BatchRecord &record, QWidget *parent = nullptr);
    ~SendDialog() override;

    // Page 4's lines about the last send: how many went, which did not and why.
    QStringList reportLines() const { return m_report; }
    bool isSending() const;

public slots:
    void sendTest();
    void sendAll();

protected:
    void reject() override;

private:
    CertificateSender::Attachment attachment() const;
    // Who gets what for this kind of attachment, and the folders it is
    // taken from.
    QList<MailRecipient> recipients(CertificateSender::Attachment kind) const;
    QStringList folders(CertificateSender::Attachment kind) const;
    QString nobodyText() const;
    void showFolder();
    void build();
    void loadSettings();
    void saveSettings() const;
    void keepPassword();
    bool checkInputs();
    CertificateSender::Options options() const;
    // Envios.csv reads whole, or the user had it repaired.
    bool journalUsable(const QString &folder);
    void start(CertificateSender::Options options, bool test);
    void onFinished(const CertificateJob &job, const CertificateReport &report, bool test);
    void setInputsEnabled(bool enabled);
    void onSecurityChanged(int index);
    // The provider's usual daily maximum, when the field is still empty.
    void suggestPerDay();
    // While a connection is being made: with whom and for how long.
    void showConnecting();
    QString progressText() const;

    const BatchRecord m_record;
    QStringList m_report;
    QList<CertificateResult> m_results;
    // Rows of the send in progress, so that the ones never reached are told.
    int m_total = 0;
    // Sent, passed over and failed so far, for the progress line.
    std::array<int, 3> m_counts{};
    PasswordStore *m_passwords;
    JobProgressView *m_progress = nullptr;
    int m_lastSecurity = 0;
    // The send in progress, for what it says about its connection.
    const CertificateSender *m_sender = nullptr;
    SmtpSettings m_server;
    bool m_test = false;
    QTimer *m_connectingTimer;
    bool m_connectingShown = false;

    QLineEdit *m_host;
    QSpinBox *m_port;
    QComboBox *m_security;
    QLineEdit *m_user;
    QLineEdit *m_password;
    QCheckBox *m_remember;
    QLineEdit *m_fromName;
    QLineEdit *m_fromAddress;
    QLineEdit *m_caFile;
    QSpinBox *m_rate;
    QLineEdit *m_perDay;
    QLineEdit *m_subject;
    QPlainTextEdit *m_body;
    QComboBox *m_attachment;
    QLabel *m_attachmentFolder;
    QLabel *m_status;
    QProgressBar *m_bar;
    QLabel *m_progressText;
    QPushButton *m_cancel;
    QPushButton *m_testButton;
    QPushButton *m_sendButton;
    QPushButton *m_closeButton;
};

#endif // SENDDIALOG_H
