/*
 * Builds the panel where the institution's name, verification address and signing key are managed
 * and a certificate can be checked. The widget keeps no key of its own: edits and buttons are
 * passed to the InstitutionSigning object, and its keyChanged signal leads back to showKey(),
 * which updates the fingerprint and the export buttons. Actions on files first ask for a path and
 * do nothing when the dialog is cancelled. A check scans the picture for codes, verifies each
 * against the known keys and shows the verdicts as HTML in a modal box.
 */
#include "signingsection.h"

#include "certificatedesign.h"
#include "certificatepayload.h"
#include "certificatescan.h"
#include "institutionsigning.h"
#include "usermessage.h"
#include "verifytext.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

// The object name lets style sheets and findChild() reach the button; the accessible name is what
// screen readers announce.
QPushButton *button(QWidget *parent, const QString &name, const QString &text)
{
    auto *made = new QPushButton(text, parent);
    made->setObjectName(name);
    made->setAccessibleName(text);
    return made;
}

QString documents()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

// One code's outcome as the box shows it: its fields only when the
// signature holds, since otherwise they are claims of whoever made it.
QString outcomeHtml(const CertificateScan::Code &code, const QList<InstitutionKey> &keys)
{
    QString html;
    // Only a number above 0 gets a heading that says which image the code came from.
    if (code.image > 0)
        html += QStringLiteral("<p><i>%1</i></p>").arg(VerifyText::imageOf(code.image));
    // An entry without text is an image in which no code was found, so it gets that verdict
    // instead of going to verify().
    if (code.text.isEmpty())
        return html +
               QStringLiteral("<p><b>%1</b></p>")
                   .arg(VerifyText::notValid(VerifyText::noCode(CertificateScan::Error::None))
                            .toHtmlEscaped());
    // The status decides everything after this: fields and signature are read only once it is
    // Valid.
    const CertificatePayload::Verification verification =
        CertificatePayload::verify(code.text, keys);
    if (verification.status != CertificatePayload::Status::Valid)
        return html + QStringLiteral("<p><b>%1</b></p>")
                          .arg(VerifyText::notValid(VerifyText::status(verification.status))
                                   .toHtmlEscaped());
    const CertificateFields &fields = verification.fields;
    html += QStringLiteral("<p><b>%1</b></p><table>").arg(VerifyText::validCertificate());
    const std::pair<QString, QString> lines[] = {
        {VerifyText::institutionLabel(), fields.institution},
        {VerifyText::nameLabel(), fields.name},
        {VerifyText::folioLabel(), fields.folio},
        {VerifyText::dateLabel(), CertificateDesign::dateText(fields.issued)},
        {VerifyText::courseLabel(), fields.course},
        {VerifyText::codeLabel(), CertificatePayload::shortCode(verification.signature)},
    };
    // Empty fields get no row. Labels and values are escaped because the label that shows them
    // renders rich text: a course "A & B" has to arrive as "A &amp; B", and a "<" in a name must
    // not start a tag.
    for (const auto &[label, value] : lines) {
        if (!value.isEmpty())
            html += QStringLiteral("<tr><td>%1:&nbsp;</td><td>%2</td></tr>")
                        .arg(label.toHtmlEscaped(), value.toHtmlEscaped());
    }
    // Closes the table opened after the status check; the earlier returns leave before it is
    // opened.
    return html + QStringLiteral("</table>");
}

} // namespace

// The signing object is used here and in the slots without a null check and is not owned, so it
// must be valid and outlive this widget.
SigningSection::SigningSection(InstitutionSigning *signing, QWidget *parent)
    : QWidget(parent), m_signing(signing)
{
    setObjectName(QStringLiteral("SigningSection"));
    // Four columns: the title and fingerprint span all of them, the edit fields three beside their
    // label, and the buttons one or two each.
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);

    auto *title = new QLabel(VerifyText::sectionTitle(), this);
    title->setObjectName(QStringLiteral("SigningTitle"));
    grid->addWidget(title, 0, 0, 1, 4);

    auto *institutionLabel = new QLabel(VerifyText::institutionField(), this);
    m_institution = new QLineEdit(m_signing->institution(), this);
    m_institution->setObjectName(QStringLiteral("InstitutionName"));
    m_institution->setAccessibleName(VerifyText::institutionField());
    institutionLabel->setBuddy(m_institution);
    grid->addWidget(institutionLabel, 1, 0);
    grid->addWidget(m_institution, 1, 1, 1, 3);

    auto *urlLabel = new QLabel(VerifyText::verifyUrlField(), this);
    m_verifyUrl = new QLineEdit(m_signing->verifyUrl(), this);
    m_verifyUrl->setObjectName(QStringLiteral("VerifyUrl"));
    m_verifyUrl->setAccessibleName(VerifyText::verifyUrlField());
    m_verifyUrl->setPlaceholderText(VerifyText::verifyUrlPlaceholder());
    urlLabel->setBuddy(m_verifyUrl);
    grid->addWidget(urlLabel, 2, 0);
    grid->addWidget(m_verifyUrl, 2, 1, 1, 3);

    m_fingerprint = new QLabel(this);
    m_fingerprint->setObjectName(QStringLiteral("KeyFingerprint"));
    m_fingerprint->setWordWrap(true);
    m_fingerprint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(m_fingerprint, 3, 0, 1, 4);

    // Create, import, page and verify stay enabled, so local pointers are enough. The two key
    // exports are members because showKey() switches them on and off.
    QPushButton *create = button(this, QStringLiteral("CreateKey"), VerifyText::createKeyButton());
    QPushButton *import = button(this, QStringLiteral("ImportKey"), VerifyText::importKeyButton());
    m_exportPublic =
        button(this, QStringLiteral("ExportPublicKey"), VerifyText::exportPublicButton());
    m_exportCopy = button(this, QStringLiteral("ExportKeyCopy"), VerifyText::exportCopyButton());
    QPushButton *page =
        button(this, QStringLiteral("ExportVerifyPage"), VerifyText::exportPageButton());
    QPushButton *verify =
        button(this, QStringLiteral("VerifyCertificate"), VerifyText::verifyButton());
    grid->addWidget(create, 4, 0);
    grid->addWidget(import, 4, 1);
    grid->addWidget(m_exportPublic, 4, 2);
    grid->addWidget(m_exportCopy, 4, 3);
    grid->addWidget(page, 5, 0, 1, 2);
    grid->addWidget(verify, 5, 2, 1, 2);
    // The empty row below the buttons takes the spare height, which keeps the rest together at the
    // top.
    grid->setRowStretch(6, 1);

    // editingFinished comes on Return or when the field loses focus, so a half-typed value is not
    // passed on with each key. window() is looked up at that moment, since the widget may have
    // been placed in another window after construction.
    connect(m_institution, &QLineEdit::editingFinished, this,
            [this] { m_signing->setInstitution(window(), m_institution->text()); });
    connect(m_verifyUrl, &QLineEdit::editingFinished, this,
            [this] { m_signing->setVerifyUrl(window(), m_verifyUrl->text()); });
    connect(create, &QPushButton::clicked, this, &SigningSection::createKey);
    connect(import, &QPushButton::clicked, this, &SigningSection::importKey);
    connect(m_exportPublic, &QPushButton::clicked, this, &SigningSection::exportPublic);
    connect(m_exportCopy, &QPushButton::clicked, this, &SigningSection::exportCopy);
    connect(page, &QPushButton::clicked, this, &SigningSection::exportPage);
    connect(verify, &QPushButton::clicked, this, &SigningSection::chooseCertificate);
    connect(m_signing, &InstitutionSigning::keyChanged, this, &SigningSection::showKey);
    // The signal only tells of later changes, so the first state has to be shown by hand; until
    // then the fingerprint label is empty.
    showKey();
}

void SigningSection::showKey()
{
    // There are three states: no key, a key whose public part is not known, and a key with a
    // fingerprint. The null check must come before fingerprintText() is asked for.
    if (!m_signing->hasKey())
        m_fingerprint->setText(VerifyText::noKeyYet());
    else if (m_signing->publicKey().isNull())
        m_fingerprint->setText(VerifyText::fingerprintUnknown());
    else
        m_fingerprint->setText(
            VerifyText::fingerprintLine(m_signing->publicKey().fingerprintText()));
    // Exporting depends only on there being a key, so both buttons stay enabled while the
    // fingerprint is unknown.
    m_exportPublic->setEnabled(m_signing->hasKey());
    m_exportCopy->setEnabled(m_signing->hasKey());
}

void SigningSection::createKey()
{
    // Nothing is refreshed here; the panel follows when keyChanged arrives.
    m_signing->create(window());
}

void SigningSection::importKey()
{
    const QString path = QFileDialog::getOpenFileName(window(), VerifyText::importTitle(),
                                                      documents(), VerifyText::keyFilter());
    if (!path.isEmpty())
        m_signing->importKey(window(), path);
}

// Returns an empty string when the user cancels, which callers must test. The name is only a
// proposal inside the documents folder, and the dialog itself asks before an existing file is
// chosen.
QString SigningSection::saveName(const QString &title, const QString &name, const QString &filter)
{
    return QFileDialog::getSaveFileName(window(), title, QDir(documents()).filePath(name), filter);
}

void SigningSection::exportPublic()
{
    const QString path = saveName(VerifyText::exportPublicTitle(), VerifyText::publicKeyFileName(),
                                  VerifyText::keyFilter());
    // The order matters: a cancelled dialog never reaches the export, and the "saved" message
    // appears only when the export returns true. The other two exports work the same way.
    if (!path.isEmpty() && m_signing->exportPublic(window(), path))
        UserMessage::tell(window(), QMessageBox::Information, VerifyText::exportPublicTitle(),
                          VerifyText::saved(QDir::toNativeSeparators(path)));
}

void SigningSection::exportCopy()
{
    const QString path = saveName(VerifyText::exportCopyTitle(), VerifyText::keyCopyFileName(),
                                  VerifyText::keyFilter());
    if (!path.isEmpty() && m_signing->exportCopy(window(), path))
        UserMessage::tell(window(), QMessageBox::Information, VerifyText::exportCopyTitle(),
                          VerifyText::saved(QDir::toNativeSeparators(path)));
}

void SigningSection::exportPage()
{
    const QString path = saveName(VerifyText::exportPageTitle(), QStringLiteral("verificar.html"),
                                  VerifyText::pageFilter());
    if (!path.isEmpty() && m_signing->exportPage(window(), path))
        UserMessage::tell(window(), QMessageBox::Information, VerifyText::exportPageTitle(),
                          VerifyText::saved(QDir::toNativeSeparators(path)));
}

// Only asks for the path; the check is a separate public method, so it can also run on a path that
// is already known.
void SigningSection::chooseCertificate()
{
    const QString path = QFileDialog::getOpenFileName(window(), VerifyText::verifyTitle(),
                                                      documents(), VerifyText::certificateFilter());
    if (!path.isEmpty())
        verifyCertificate(path);
}

void SigningSection::verifyCertificate(const QString &path)
{
    // Filled in by the scan and read only when no code came back, to choose the words for that.
    CertificateScan::Error error = CertificateScan::Error::None;
    const QList<CertificateScan::Code> codes = CertificateScan::codes(path, &error);
    const QList<InstitutionKey> keys = m_signing->verifyingKeys();
    // Just the file name is shown, escaped, since names may contain "&" or "<".
    QString html = QStringLiteral("<p>%1</p>")
                       .arg(QDir::toNativeSeparators(QFileInfo(path).fileName()).toHtmlEscaped());
    if (codes.isEmpty())
        html += QStringLiteral("<p><b>%1</b></p>")
                    .arg(VerifyText::notValid(VerifyText::noCode(error)).toHtmlEscaped());
    // Each code gets its own verdict, so one file can show valid and invalid results together.
    for (const CertificateScan::Code &code : codes)
        html += outcomeHtml(code, keys);

    // The box lives on the stack and owns the widgets created below, so they are all gone when the
    // method returns.
    QDialog box(window());
    box.setObjectName(QStringLiteral("VerifyDialog"));
    box.setWindowTitle(VerifyText::verifyTitle());
    auto *row = new QHBoxLayout;
    // The certificate beside its verdict, so the name on it can be compared.
    QImageReader reader(path);
    // Asks for the size without decoding the picture. If the reader cannot tell it, the picture is
    // left out and the verdict is shown alone.
    const QSize size = reader.size();
    if (size.isValid()) {
        // Scaling is left to the reader, so no full-size pixmap is kept: 3508 x 2481 becomes 420 x
        // 297. A smaller picture is enlarged to fit the same square.
        reader.setScaledSize(size.scaled(QSize(420, 420), Qt::KeepAspectRatio));
        auto *picture = new QLabel(&box);
        picture->setObjectName(QStringLiteral("VerifiedCertificate"));
        picture->setPixmap(QPixmap::fromImage(reader.read()));
        row->addWidget(picture);
    }
    auto *result = new QLabel(html, &box);
    result->setObjectName(QStringLiteral("VerifyResult"));
    result->setTextFormat(Qt::RichText);
    result->setWordWrap(true);
    result->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    result->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    auto *scroll = new QScrollArea(&box);
    scroll->setWidget(result);
    // Lets the label take the width of the scroll area, so its text wraps there and a long result
    // scrolls downwards.
    scroll->setWidgetResizable(true);
    scroll->setMinimumWidth(320);
    row->addWidget(scroll, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, &box);
    // Close has the reject role, so its click arrives as rejected() and ends exec().
    connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
    auto *column = new QVBoxLayout(&box);
    column->addLayout(row, 1);
    column->addWidget(buttons);
    box.exec();
}
