#include "smtpsession.h"

#include "mailheaders.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <curl/curl.h>

#include <mutex>

namespace {

void initCurl()
{
    // curl_global_init is not thread-safe in every libcurl this builds with.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct HeaderList
{
    curl_slist *list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    void add(const QByteArray &line) { list = curl_slist_append(list, line.constData()); }
};

struct Mime
{
    curl_mime *mime = nullptr;
    ~Mime() { curl_mime_free(mime); }
};

// Mail text travels with CR LF line ends.
QByteArray crlf(const QString &text)
{
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    return t.toUtf8().replace('\n', "\r\n");
}

bool isTlsError(CURLcode code)
{
    switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
        return true;
    default:
        return false;
    }
}

} // namespace

struct SmtpSession::Private
{
    explicit Private(SmtpSettings s) : settings(std::move(s)) {}

    const SmtpSettings settings;
    CURL *curl = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    QByteArray pending;
    QStringList replyLines;
    QString lastReply;

    // Only what the server says is kept: what we send holds the login.
    static int onDebug(CURL *, curl_infotype type, char *data, size_t size, void *self)
    {
        if (type == CURLINFO_HEADER_IN)
            static_cast<Private *>(self)->onServerText(data, size);
        return 0;
    }

    void onServerText(const char *data, size_t size)
    {
        pending.append(data, qsizetype(size));
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            replyLines << line;
            // "250-..." continues a reply, "250 ..." ends it.
            if (line.size() < 4 || line.at(3) != u'-') {
                lastReply = MailHeaders::flattened(replyLines.join(u' '));
                replyLines.clear();
            }
        }
    }

    bool open()
    {
        if (curl)
            return true;
        initCurl();
        curl = curl_easy_init();
        if (!curl)
            return false;
        const bool tls = settings.security == SmtpSettings::Security::Tls;
        QString host = settings.host.trimmed();
        if (host.contains(u':') && !host.startsWith(u'['))
            host = u'[' + host + u']';
        const QByteArray url = QStringLiteral("%1://%2:%3")
                                   .arg(tls ? QLatin1String("smtps") : QLatin1String("smtp"), host)
                                   .arg(settings.port)
                                   .toUtf8();
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &Private::onDebug);
        curl_easy_setopt(curl, CURLOPT_DEBUGDATA, this);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
        // A server that stops answering for a minute counts as a dropped connection.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
        if (settings.security == SmtpSettings::Security::StartTls)
            curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!settings.caFile.isEmpty()) {
            // CAINFO replaces the system bundle; the system's folder keeps
            // its authorities trusted beside the added one.
            const QByteArray ca = QFile::encodeName(settings.caFile);
            curl_easy_setopt(curl, CURLOPT_CAINFO, ca.constData());
            if (QFileInfo(QStringLiteral("/etc/ssl/certs")).isDir())
                curl_easy_setopt(curl, CURLOPT_CAPATH, "/etc/ssl/certs");
        }
        if (!settings.user.isEmpty()) {
            const QByteArray user = settings.user.toUtf8();
            const QByteArray password = settings.password.toUtf8();
            curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
            curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
        }
        return true;
    }
};

SmtpSession::SmtpSession(SmtpSettings settings) : d(std::make_unique<Private>(std::move(settings)))
{
}

SmtpSession::~SmtpSession()
{
    if (d->curl)
        curl_easy_cleanup(d->curl);
}

SmtpReply SmtpSession::send(const MailMessage &message)
{
    using Outcome = SmtpReply::Outcome;
    SmtpReply reply;
    if (!d->settings.isAllowed()) {
        reply.outcome = Outcome::PlainRefused;
        return reply;
    }
    if (!MailHeaders::isSafeAddress(message.fromAddress) ||
        !MailHeaders::isSafeAddress(message.toAddress)) {
        reply.outcome = Outcome::BadMessage;
        return reply;
    }
    if (!message.attachmentPath.isEmpty() && !QFileInfo(message.attachmentPath).isReadable()) {
        reply.outcome = Outcome::BadMessage;
        reply.words = QFileInfo(message.attachmentPath).fileName();
        return reply;
    }
    if (!d->open()) {
        reply.outcome = Outcome::Unreachable;
        return reply;
    }
    CURL *curl = d->curl;

    const QByteArray from = '<' + message.fromAddress.toLatin1() + '>';
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    HeaderList recipients;
    recipients.add('<' + message.toAddress.toLatin1() + '>');
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients.list);

    HeaderList headers;
    headers.add("Date: " + MailHeaders::date(QDateTime::currentDateTime()));
    headers.add("From: " + MailHeaders::mailbox(message.fromName, message.fromAddress));
    headers.add("To: " + MailHeaders::mailbox(message.toName, message.toAddress));
    headers.add("Subject: " + MailHeaders::unstructured(message.subject));
    headers.add("Message-ID: " + MailHeaders::messageId(message.fromAddress));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);

    Mime mime;
    mime.mime = curl_mime_init(curl);
    curl_mimepart *text = curl_mime_addpart(mime.mime);
    const QByteArray body = crlf(message.body);
    curl_mime_data(text, body.constData(), size_t(body.size()));
    curl_mime_type(text, "text/plain; charset=UTF-8");
    curl_mime_encoder(text, "quoted-printable");
    HeaderList partHeaders;
    if (!message.attachmentPath.isEmpty()) {
        curl_mimepart *file = curl_mime_addpart(mime.mime);
        const QByteArray path = QFile::encodeName(message.attachmentPath);
        curl_mime_filedata(file, path.constData());
        // Our own Content-Disposition carries a UTF-8 name properly encoded.
        curl_mime_filename(file, nullptr);
        partHeaders.add(
            "Content-Disposition: " +
            MailHeaders::attachmentDisposition(QFileInfo(message.attachmentPath).fileName()));
        curl_mime_headers(file, partHeaders.list, 0);
        const QByteArray type = message.attachmentType.isEmpty()
                                    ? QByteArray("application/octet-stream")
                                    : message.attachmentType.toLatin1();
        curl_mime_type(file, type.constData());
        curl_mime_encoder(file, "base64");
    }
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime.mime);

    d->errorBuffer[0] = '\0';
    d->lastReply.clear();
    d->replyLines.clear();
    d->pending.clear();
    const CURLcode result = curl_easy_perform(curl);
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    // Nothing of this message may outlive the call.
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, nullptr);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, nullptr);

    reply.code = int(code);
    reply.words = d->lastReply;
    if (result == CURLE_OK) {
        reply.outcome = Outcome::Accepted;
        return reply;
    }
    const QString curlWords = MailHeaders::flattened(
        QString::fromUtf8(d->errorBuffer[0] ? d->errorBuffer : curl_easy_strerror(result)));
    if (result == CURLE_LOGIN_DENIED || code == 535 || code == 534 || code == 530) {
        reply.outcome = Outcome::LoginRefused;
    } else if (isTlsError(result)) {
        reply.outcome = Outcome::TlsFailed;
        // The TLS library says what was wrong with the certificate.
        reply.words = reply.words.isEmpty() || result != CURLE_USE_SSL_FAILED
                          ? curlWords
                          : reply.words + QStringLiteral(" (") + curlWords + u')';
    } else if (result == CURLE_COULDNT_RESOLVE_HOST || result == CURLE_COULDNT_CONNECT) {
        reply.outcome = Outcome::Unreachable;
        reply.words = curlWords;
    } else if (result == CURLE_READ_ERROR) {
        reply.outcome = Outcome::BadMessage;
        reply.words = curlWords;
    } else if (code >= 500 && code < 600) {
        reply.outcome = Outcome::Rejected;
    } else {
        // A 4xx, or a connection that dropped or stalled: the next try
        // connects afresh.
        reply.outcome = Outcome::Temporary;
        if (reply.words.isEmpty() || code < 400)
            reply.words = curlWords;
    }
    if (reply.words.isEmpty())
        reply.words = curlWords;
    return reply;
}
