/*
 * Manages the signing key of the institution across its encrypted file, the settings and memory.
 * Creating or importing a key ends in one shared step that writes the file, records the public
 * half and refreshes the members. Signing goes through unlocking, which asks for the passphrase
 * once and keeps the opened key for later calls. Exports and verification work from the public
 * half and the folder of kept keys. Methods that can fail tell the user themselves and return
 * false, so callers need not show the error again.
 */
#include "institutionsigning.h"

#include "preferences.h"
#include "savefile.h"
#include "usermessage.h"
#include "verificationpage.h"
#include "verifytext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>

namespace {

const QString institutionKey = QStringLiteral("signing/institution");
const QString verifyUrlKey = QStringLiteral("signing/verifyUrl");
const QString publicKeyKey = QStringLiteral("signing/publicKey");

constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions readable =
    ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther;

// The bytes are overwritten before the array is cleared, because clear() alone would let go of the
// buffer with its contents.
void forget(QByteArray &secret)
{
    secret.fill('\0');
    secret.clear();
}

// Returns true only with a non-empty passphrase. Cancelling leaves `passphrase` untouched and
// shows nothing, while accepting an empty field gives a warning, so callers add no message for
// either.
bool askPassphrase(QWidget *parent, const QString &label, QByteArray &passphrase)
{
    QInputDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("PassphraseDialog"));
    dialog.setWindowTitle(VerifyText::passphraseTitle());
    dialog.setLabelText(label);
    dialog.setTextEchoMode(QLineEdit::Password);
    dialog.setOkButtonText(VerifyText::passphraseOk());
    dialog.setCancelButtonText(VerifyText::passphraseCancel());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    passphrase = dialog.textValue().toUtf8();
    dialog.setTextValue(QString());
    if (passphrase.isEmpty()) {
        UserMessage::warning(parent, VerifyText::passphraseEmpty());
        return false;
    }
    return true;
}

// `permissions` are set before any byte is written.
bool save(QWidget *parent, const QString &path, const QByteArray &bytes,
          QFileDevice::Permissions permissions)
{
    SaveFile file(path);
    QString reason;
    // Each branch either returns true after the commit or leaves a reason for the one message
    // below. The device's error text is taken before cancel(), which might change it.
    if (!file.open()) {
        reason = file.errorString();
    } else if (!file.device()->setPermissions(permissions) ||
               file.device()->write(bytes) != bytes.size()) {
        reason = file.device()->errorString();
        file.cancel();
    } else if (file.commit()) {
        return true;
    } else {
        reason = file.errorString();
    }
    UserMessage::error(parent, VerifyText::asSentence(
                                   VerifyText::notWritten(QDir::toNativeSeparators(path), reason)));
    return false;
}

// A question whose only answers are `yes` and "Cancelar".
bool confirm(QWidget *parent, const QString &question, const QString &yes)
{
    QMessageBox box(QMessageBox::Question, VerifyText::keyTitle(), question, QMessageBox::NoButton,
                    parent);
    QPushButton *accept = box.addButton(yes, QMessageBox::AcceptRole);
    box.addButton(VerifyText::passphraseCancel(), QMessageBox::RejectRole);
    box.exec();
    // Comparing with the accepting button makes every other way out of the box, Escape included,
    // count as a no.
    return box.clickedButton() == accept;
}

bool readAll(const QString &path, QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bytes = file.readAll();
    return true;
}

} // namespace

InstitutionSigning::InstitutionSigning(QObject *parent) : QObject(parent)
{
    readKeyFile();
}

QString InstitutionSigning::keyPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("ORVI/BREVANTODemo/clave-institucion.pem"));
}

// Brings the members back to what the disk and the settings say. `m_hasKey` means only that the
// file exists, not that it opens, and `m_private` is null afterwards, so the next signature asks
// for the passphrase again.
void InstitutionSigning::readKeyFile()
{
    m_private = InstitutionKey();
    m_public = InstitutionKey();
    m_hasKey = QFileInfo::exists(keyPath());
    if (!m_hasKey)
        return;
    // The encrypted file does not give its public half without the
    // passphrase; the settings keep it to show which key is there.
    const InstitutionKey key =
        InstitutionKey::fromPem(QSettings().value(publicKeyKey).toByteArray(), QByteArray());
    // Only a pure public key from the settings is taken; otherwise `m_public` stays null until
    // unlock() fills it.
    if (!key.isNull() && !key.hasPrivate())
        m_public = key;
}

QString InstitutionSigning::institution() const
{
    return QSettings().value(institutionKey).toString();
}

void InstitutionSigning::setInstitution(QWidget *parent, const QString &name)
{
    // The comparison uses the text as given and the store its trimmed form, so an unchanged value
    // is not written again.
    if (name != institution())
        Preferences::store(parent, institutionKey, name.trimmed());
}

QString InstitutionSigning::verifyUrl() const
{
    return QSettings().value(verifyUrlKey).toString();
}

void InstitutionSigning::setVerifyUrl(QWidget *parent, const QString &url)
{
    if (url != verifyUrl())
        Preferences::store(parent, verifyUrlKey, url.trimmed());
}

bool InstitutionSigning::keepPublic(QWidget *parent, const InstitutionKey &key)
{
    const QDir folder(VerificationPage::keysFolder());
    if (!QDir().mkpath(folder.path())) {
        UserMessage::error(parent, VerifyText::asSentence(VerifyText::notWritten(
                                       QDir::toNativeSeparators(folder.path()), QString())));
        return false;
    }
    // Named after the key's id, so keeping the same key again replaces its own file, while a key
    // with another id gets one beside it. The ".pem" ending is what keptKeys() looks for.
    const QString path =
        folder.filePath(QString::fromLatin1(key.keyId().toHex()) + QStringLiteral(".pem"));
    return save(parent, path, key.publicPem(), readable);
}

// Makes `key` the institution's, with `pem` as its encrypted form. The private file goes first: if
// it cannot be written, the settings, the kept keys and the members stay as they were.
bool InstitutionSigning::writeKey(QWidget *parent, const QByteArray &pem, const InstitutionKey &key)
{
    const QString path = keyPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !save(parent, path, pem, ownerOnly))
        return false;
    Preferences::store(parent, publicKeyKey, key.publicPem());
    // The result is not checked: the private key is already in place by now, and keepPublic() has
    // told the user of a failure.
    keepPublic(parent, key);
    readKeyFile();
    // These must follow readKeyFile(), which clears both. Setting them here spares the user the
    // passphrase just typed and gives the public half even if the settings did not keep it.
    m_public = key;
    m_private = key;
    emit keyChanged();
    return true;
}

QString InstitutionSigning::replaceQuestion() const
{
    // Without a known public half the question is asked with an empty fingerprint.
    return VerifyText::replaceKeyQuestion(m_public.isNull() ? QString()
                                                            : m_public.fingerprintText());
}

// The old key stays until writeKey() at the end, so cancelling any question, or a failure before
// that, changes nothing.
bool InstitutionSigning::create(QWidget *parent)
{
    if (hasKey() && !confirm(parent, replaceQuestion(), VerifyText::createKeyButton()))
        return false;
    QByteArray passphrase;
    if (!askPassphrase(parent, VerifyText::newPassphrase(), passphrase))
        return false;
    QByteArray again;
    const bool confirmed = askPassphrase(parent, VerifyText::repeatPassphrase(), again);
    // Only two differing passphrases are reported here; a cancelled or empty repetition was
    // already dealt with in askPassphrase().
    if (confirmed && again != passphrase)
        UserMessage::warning(parent, VerifyText::passphrasesDiffer());
    const bool same = confirmed && again == passphrase;
    // Wiped right after the comparison, before the paths part, so that each of them leaves without
    // the second copy.
    forget(again);
    if (!same) {
        forget(passphrase);
        return false;
    }
    const InstitutionKey key = InstitutionKey::generate();
    const QByteArray pem = key.encryptedPem(passphrase);
    forget(passphrase);
    if (pem.isEmpty()) {
        UserMessage::error(parent, VerifyText::asSentence(VerifyText::keyNotMade()));
        return false;
    }
    return writeKey(parent, pem, key);
}

bool InstitutionSigning::importKey(QWidget *parent, const QString &path)
{
    const QString shown = QDir::toNativeSeparators(path);
    QByteArray pem;
    if (!readAll(path, pem)) {
        UserMessage::error(parent, VerifyText::asSentence(VerifyText::keyFileUnreadable(shown)));
        return false;
    }
    InstitutionKey::Error error = InstitutionKey::Error::None;
    // The PEM label decides the path. An unencrypted private key lacks these words, so it goes
    // down the public branch and is refused there as not encrypted, never stored.
    if (!pem.contains("ENCRYPTED PRIVATE KEY")) {
        // A public key: one more institution whose certificates verify here.
        const InstitutionKey key = InstitutionKey::fromPem(pem, QByteArray(), &error);
        if (key.isNull()) {
            UserMessage::error(parent,
                               VerifyText::asSentence(VerifyText::keyRefused(shown, error)));
            return false;
        }
        if (key.hasPrivate()) {
            UserMessage::error(parent, VerifyText::asSentence(VerifyText::keyRefused(
                                           shown, InstitutionKey::Error::NotEncrypted)));
            return false;
        }
        if (!keepPublic(parent, key))
            return false;
        UserMessage::tell(parent, QMessageBox::Information, VerifyText::keyTitle(),
                          VerifyText::publicKeyKept(key.fingerprintText()));
        return true;
    }
    QByteArray passphrase;
    if (!askPassphrase(parent, VerifyText::importPassphrase(shown), passphrase))
        return false;
    const InstitutionKey key = InstitutionKey::fromPem(pem, passphrase, &error);
    forget(passphrase);
    if (key.isNull()) {
        UserMessage::error(parent, VerifyText::asSentence(VerifyText::keyRefused(shown, error)));
        return false;
    }
    // True only when the public half is known and its id matches. The kept file is not rewritten,
    // so it still opens with the passphrase it had. With an unknown public half the keys cannot be
    // compared, and the replace question below is asked.
    if (hasKey() && !(m_public.isNull() || m_public.keyId() != key.keyId())) {
        // The same key again: nothing to replace.
        m_private = key;
        return true;
    }
    if (hasKey() && !confirm(parent, replaceQuestion(), VerifyText::importKeyButton()))
        return false;
    // Kept as it came: encrypted with the passphrase it was made with.
    return writeKey(parent, pem, key);
}

// Copies the encrypted file byte for byte, so no passphrase is needed here and the copy opens with
// the same one as the original.
bool InstitutionSigning::exportCopy(QWidget *parent, const QString &path)
{
    QByteArray pem;
    if (!readAll(keyPath(), pem)) {
        UserMessage::warning(parent, VerifyText::noKeyYet());
        return false;
    }
    return save(parent, path, pem, ownerOnly);
}

bool InstitutionSigning::exportPublic(QWidget *parent, const QString &path)
{
    // If the settings lost the public half, opening the private key restores it; otherwise no
    // passphrase is asked.
    if (m_public.isNull() && !unlock(parent))
        return false;
    return save(parent, path, m_public.publicPem(), readable);
}

bool InstitutionSigning::exportPage(QWidget *parent, const QString &path)
{
    const QList<InstitutionKey> keys = verifyingKeys();
    if (keys.isEmpty()) {
        UserMessage::warning(parent, VerifyText::noKeyYet());
        return false;
    }
    const QByteArray html = VerificationPage::html(keys);
    if (html.isEmpty()) {
        UserMessage::error(parent, VerifyText::asSentence(VerifyText::pageTemplateMissing()));
        return false;
    }
    // A page to publish: readable by everyone, like any web page.
    return save(parent, path, html, readable);
}

bool InstitutionSigning::ensureKey(QWidget *parent)
{
    if (hasKey())
        return true;
    // create() runs only after a yes, and as there is no key yet it does not ask about replacing
    // one.
    return confirm(parent, VerifyText::keyNeededForField(), VerifyText::createKeyButton()) &&
           create(parent);
}

// After the first success `m_private` is set and later calls return at once. It becomes null again
// only through readKeyFile().
bool InstitutionSigning::unlock(QWidget *parent)
{
    if (!m_private.isNull())
        return true;
    QByteArray pem;
    if (!readAll(keyPath(), pem)) {
        UserMessage::warning(parent, VerifyText::noKeyYet());
        return false;
    }
    QByteArray passphrase;
    if (!askPassphrase(parent, VerifyText::unlockPassphrase(), passphrase))
        return false;
    InstitutionKey::Error error = InstitutionKey::Error::None;
    const InstitutionKey key = InstitutionKey::fromPem(pem, passphrase, &error);
    forget(passphrase);
    // A null key is reported with the error from reading it; a PEM that reads but holds no private
    // half is reported as not being a key.
    if (key.isNull() || !key.hasPrivate()) {
        UserMessage::error(parent, VerifyText::asSentence(VerifyText::keyRefused(
                                       QDir::toNativeSeparators(keyPath()),
                                       key.isNull() ? error : InstitutionKey::Error::NotAKey)));
        return false;
    }
    m_private = key;
    // The opened file outranks the settings: if they lost the public half or name another key, it
    // is corrected in memory and in the settings. Only then does the signal go out, since
    // otherwise the visible key is the same.
    if (m_public.isNull() || m_public.keyId() != key.keyId()) {
        m_public = key;
        Preferences::store(parent, publicKeyKey, key.publicPem());
        emit keyChanged();
    }
    return true;
}

// The passphrase comes last, so nobody types it only to learn that the institution's name is
// missing. `signer` is filled only on success.
bool InstitutionSigning::signer(QWidget *parent, CertificateBatch::Options::Signer &signer)
{
    if (!hasKey()) {
        UserMessage::warning(parent, VerifyText::keyNeededForBatch());
        return false;
    }
    if (institution().trimmed().isEmpty()) {
        UserMessage::warning(parent, VerifyText::institutionNeeded());
        return false;
    }
    if (!unlock(parent))
        return false;
    signer.key = m_private;
    signer.institution = institution().trimmed();
    signer.verifyUrl = verifyUrl().trimmed();
    return true;
}

// The institution's own key comes first, then the kept ones.
QList<InstitutionKey> InstitutionSigning::verifyingKeys() const
{
    QList<InstitutionKey> keys;
    if (!m_public.isNull())
        keys.append(m_public);
    for (const InstitutionKey &kept : VerificationPage::keptKeys()) {
        // keepPublic() also puts the own key in the folder, so it usually turns up twice: with own
        // key A and files A and B the result is A, B. Both the id and the raw bytes are compared,
        // so different keys that share an id both stay.
        const bool known = std::any_of(keys.cbegin(), keys.cend(), [&](const InstitutionKey &key) {
            return key.keyId() == kept.keyId() && key.rawPublic() == kept.rawPublic();
        });
        if (!known)
            keys.append(kept);
    }
    return keys;
}
