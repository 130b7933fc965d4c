#ifndef SIGNINGSECTION_H
#define SIGNINGSECTION_H

#include <QWidget>

class InstitutionSigning;
class QLabel;
class QLineEdit;
class QPushButton;

// "Firma de los certificados" in the settings panel: the institution's
// name and verification address, its key, and checking a certificate.
class SigningSection : public QWidget
{
    Q_OBJECT

public:
    SigningSection(InstitutionSigning *signing, QWidget *parent = nullptr);

    // The certificate `path` checked against every key known here, shown in
    // a box beside its picture.
    void verifyCertificate(const QString &path);

private:
    void showKey();
    void createKey();
    void importKey();
    void exportPublic();
    void exportCopy();
    void exportPage();
    void chooseCertificate();
    QString saveName(const QString &title, const QString &name, const QString &filter);

    InstitutionSigning *m_signing;
    QLineEdit *m_institution;
    QLineEdit *m_verifyUrl;
    QLabel *m_fingerprint;
    QPushButton *m_exportPublic;
    QPushButton *m_exportCopy;
};

#endif // SIGNINGSECTION_H
