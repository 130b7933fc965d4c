#include "smtpsession.h"

#include "mailheaders.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <curl/curl.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#include <unistd.h>
#endif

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

void cutSocket(curl_socket_t socket)
{
#ifdef Q_OS_WIN
    ::shutdown(socket, SD_BOTH);
#else
    ::shutdown(socket, SHUT_RDWR);
#endif
}

void closeSocket(curl_socket_t socket)
{
#ifdef Q_OS_WIN
    ::closesocket(socket);
#else
    ::close(socket);
#endif
}

// What OpenSSL says when the other side answers TLS with plain text.
bool isPlainAnswer(const QString &tlsWords)
{
    return tlsWords.contains(QLatin1String("wrong version number"), Qt::CaseInsensitive) ||
           tlsWords.contains(QLatin1String("packet length too long"), Qt::CaseInsensitive) ||
           tlsWords.contains(QLatin1String("unknown protocol"), Qt::CaseInsensitive) ||
           tlsWords.contains(QLatin1String("http request"), Qt::CaseInsensitive);
}

int replyCode(const QString &reply)
{
    return reply.size() >= 3 ? reply.left(3).toInt() : 0;
}

qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A reply that says the account may send no more for now: Google's 550
// 5.4.5 and 452 4.5.3, Microsoft's submission quota.
bool isQuotaReply(const QString &reply)
{
    const QStringView status = QStringView(reply).mid(4);
    return (reply.size() > 4 && (reply.at(3) == u' ' || reply.at(3) == u'-') &&
            (status.startsWith(QLatin1String("5.4.5")) ||
             status.startsWith(QLatin1String("4.5.3")))) ||
           reply.contains(QLatin1String("QuotaExceeded"), Qt::CaseInsensitive);
}

size_t discard(char *, size_t size, size_t count, void *)
{
    return size * count;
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
    // The first refusal of this message: the reply to QUIT that may follow
    // it says nothing about the message.
    QString refusal;
    // Of the connection in use: whether the server said anything at all, and
    // whether its EHLO offered a login.
    bool greeted = false;
    bool loginOffered = false;
    // The last message went through: the server answers.
    bool healthy = true;
    // What the last EHLO offered; known once one was answered.
    bool inEhlo = false;
    bool utf8Seen = false;
    bool capabilitiesKnown = false;
    bool utf8Offered = false;
    // When the connection being made started (steady clock), 0 when none is.
    std::atomic<qint64> connectingSince{0};

    std::mutex socketMutex;
    curl_socket_t socket = CURL_SOCKET_BAD;
    std::atomic_bool aborted{false};

    static curl_socket_t onOpenSocket(void *self, curlsocktype, curl_sockaddr *address)
    {
        auto *d = static_cast<Private *>(self);
        const curl_socket_t s = ::socket(address->family, address->socktype, address->protocol);
        const std::lock_guard<std::mutex> lock(d->socketMutex);
        d->socket = s;
        d->greeted = false;
        d->loginOffered = false;
        d->capabilitiesKnown = false;
        qint64 none = 0;
        d->connectingSince.compare_exchange_strong(none, steadyMs());
        // Opened after abort() looked: cut at once.
        if (d->aborted && s != CURL_SOCKET_BAD)
            cutSocket(s);
        return s;
    }

    static int onCloseSocket(void *self, curl_socket_t s)
    {
        auto *d = static_cast<Private *>(self);
        const std::lock_guard<std::mutex> lock(d->socketMutex);
        if (d->socket == s)
            d->socket = CURL_SOCKET_BAD;
        closeSocket(s);
        return 0;
    }

    static int onProgress(void *self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        return static_cast<Private *>(self)->aborted ? 1 : 0;
    }

    // Only what the server says is kept: what we send holds the login.
    static int onDebug(CURL *, curl_infotype type, char *data, size_t size, void *self)
    {
        auto *d = static_cast<Private *>(self);
        if (type == CURLINFO_HEADER_IN) {
            d->onServerText(data, size);
        } else if (type == CURLINFO_HEADER_OUT && size >= 5 && qstrnicmp(data, "EHLO ", 5) == 0) {
            // Only the command's name is looked at.
            d->inEhlo = true;
            d->utf8Seen = false;
        }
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
            greeted = true;
            connectingSince = 0;
            const QStringView keyword = QStringView(line).mid(4);
            if (inEhlo && line.startsWith(QLatin1String("250")) &&
                keyword.compare(QLatin1String("SMTPUTF8"), Qt::CaseInsensitive) == 0)
                utf8Seen = true;
            if (line.startsWith(QLatin1String("250")) &&
                (keyword.startsWith(QLatin1String("AUTH "), Qt::CaseInsensitive) ||
                 keyword.startsWith(QLatin1String("AUTH="), Qt::CaseInsensitive)))
                loginOffered = true;
            // "250-..." continues a reply, "250 ..." ends it.
            if (line.size() < 4 || line.at(3) != u'-') {
                lastReply = MailHeaders::flattened(replyLines.join(u' '));
                replyLines.clear();
                if (inEhlo) {
                    inEhlo = false;
                    capabilitiesKnown = true;
                    utf8Offered = utf8Seen;
                }
                const int code = replyCode(lastReply);
                if (refusal.isEmpty() && code >= 400 && code != 421)
                    refusal = lastReply;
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
        const long timeout = qMax(1, settings.replyTimeoutSeconds);
        // Covers the greeting, TLS and the login too: a port that takes the
        // connection and says nothing is as wrong as one that drops it.
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT,
                         qMin(long(qMax(1, settings.connectTimeoutSeconds)), timeout));
        // Every reply, the greeting and the one after DATA included, and
        // an upload that stops moving.
        curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeout);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, timeout);
        curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &Private::onOpenSocket);
        curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, this);
        curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, &Private::onCloseSocket);
        curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, this);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Private::onProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
        // A probe's reply is not wanted on standard output.
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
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
    close();
}

void SmtpSession::abort()
{
    d->aborted = true;
    const std::lock_guard<std::mutex> lock(d->socketMutex);
    if (d->socket != CURL_SOCKET_BAD)
        cutSocket(d->socket);
}

void SmtpSession::close()
{
    if (!d->curl)
        return;
    // QUIT is a courtesy, and libcurl waits for its reply as long as for any
    // other: after a message that did not go well, the connection is cut.
    if (!d->healthy) {
        const std::lock_guard<std::mutex> lock(d->socketMutex);
        if (d->socket != CURL_SOCKET_BAD)
            cutSocket(d->socket);
    }
    curl_easy_cleanup(d->curl);
    d->curl = nullptr;
}

qint64 SmtpSession::connectingMs() const
{
    const qint64 since = d->connectingSince;
    return since > 0 ? steadyMs() - since : -1;
}

SmtpReply SmtpSession::send(const MailMessage &message)
{
    using Outcome = SmtpReply::Outcome;
    using Form = MailHeaders::AddressForm;
    SmtpReply reply;
    if (d->aborted)
        return reply;
    if (!d->settings.isAllowed()) {
        reply.outcome = Outcome::PlainRefused;
        return reply;
    }
    QString fromAddress;
    QString toAddress;
    const Form fromForm = MailHeaders::envelopeAddress(message.fromAddress, &fromAddress);
    const Form toForm = MailHeaders::envelopeAddress(message.toAddress, &toAddress);
    if (fromForm == Form::Unusable || toForm == Form::Unusable) {
        reply.outcome = Outcome::BadAddress;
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

    if (fromForm == Form::NeedsUtf8 || toForm == Form::NeedsUtf8) {
        // Without SMTPUTF8 such an address would go as bytes the server may
        // take for others: asked first, over the connection the message
        // then uses.
        if (!d->capabilitiesKnown) {
            curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, nullptr);
            curl_easy_setopt(curl, CURLOPT_MIMEPOST, nullptr);
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "NOOP");
            const auto probed = CURLcode(perform());
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
            if (probed != CURLE_OK)
                return failure(probed);
        }
        if (!d->utf8Offered) {
            reply.outcome = Outcome::NeedsUtf8;
            return reply;
        }
    }

    const QByteArray from = '<' + fromAddress.toUtf8() + '>';
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    HeaderList recipients;
    recipients.add('<' + toAddress.toUtf8() + '>');
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients.list);

    HeaderList headers;
    headers.add("Date: " + MailHeaders::date(QDateTime::currentDateTime()));
    headers.add("From: " + MailHeaders::mailbox(message.fromName, fromAddress));
    headers.add("To: " + MailHeaders::mailbox(message.toName, toAddress));
    headers.add("Subject: " + MailHeaders::unstructured(message.subject));
    headers.add("Message-ID: " + MailHeaders::messageId(fromAddress));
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

    const auto result = CURLcode(perform());
    // Nothing of this message may outlive the call.
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, nullptr);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, nullptr);
    if (result != CURLE_OK)
        return failure(result);
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    reply.outcome = Outcome::Accepted;
    reply.code = int(code);
    reply.words = d->lastReply;
    return reply;
}

int SmtpSession::perform()
{
    d->errorBuffer[0] = '\0';
    d->lastReply.clear();
    d->refusal.clear();
    d->replyLines.clear();
    d->pending.clear();
    {
        // A connection still open is used again; otherwise one is made now.
        const std::lock_guard<std::mutex> lock(d->socketMutex);
        if (d->socket == CURL_SOCKET_BAD)
            d->connectingSince = steadyMs();
    }
    const CURLcode result = curl_easy_perform(d->curl);
    d->connectingSince = 0;
    d->healthy = result == CURLE_OK;
    return int(result);
}

SmtpReply SmtpSession::failure(int curlCode)
{
    using Outcome = SmtpReply::Outcome;
    const auto result = CURLcode(curlCode);
    CURL *curl = d->curl;
    SmtpReply reply;
    if (d->aborted)
        return reply;
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    const bool tls = d->settings.security == SmtpSettings::Security::Tls;
    reply.code = d->refusal.isEmpty() ? int(code) : replyCode(d->refusal);
    reply.words = d->refusal.isEmpty() ? d->lastReply : d->refusal;
    const QString curlWords = MailHeaders::flattened(
        QString::fromUtf8(d->errorBuffer[0] ? d->errorBuffer : curl_easy_strerror(result)));
    curl_off_t connectTime = 0;
    curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connectTime);
    long osError = 0;
    curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osError);
    const bool loginGiven = !d->settings.user.isEmpty();
    if (isTlsError(result) && tls && !d->greeted && isPlainAnswer(curlWords)) {
        // A plain SMTP greeting where the TLS handshake was expected.
        reply.outcome = Outcome::SecurityMismatch;
        reply.words = curlWords;
    } else if (!tls && !d->greeted && connectTime > 0 &&
               (result == CURLE_OPERATION_TIMEDOUT || result == CURLE_GOT_NOTHING ||
                result == CURLE_RECV_ERROR || result == CURLE_WEIRD_SERVER_REPLY)) {
        // Connected, and not one word: a port that waits for a TLS handshake.
        reply.outcome = Outcome::SecurityMismatch;
        reply.words = curlWords;
    } else if (tls && !d->greeted && connectTime > 0 && result == CURLE_OPERATION_TIMEDOUT) {
        // Connected, and not one byte of the handshake: asking again only
        // doubles the wait.
        reply.outcome = Outcome::Silent;
        reply.words = curlWords;
    } else if (loginGiven && d->greeted && !d->loginOffered && !d->refusal.isEmpty() &&
               !isTlsError(result)) {
        // Sent without a login, as libcurl does when none is offered; the
        // server's refusal says more than "wrong password" would.
        reply.outcome = Outcome::NoLogin;
    } else if (result == CURLE_LOGIN_DENIED || reply.code == 535 || reply.code == 534 ||
               reply.code == 530) {
        reply.outcome = Outcome::LoginRefused;
    } else if (isTlsError(result)) {
        reply.outcome = Outcome::TlsFailed;
        // The TLS library says what was wrong with the certificate.
        reply.words = reply.words.isEmpty() || result != CURLE_USE_SSL_FAILED
                          ? curlWords
                          : reply.words + QStringLiteral(" (") + curlWords + u')';
    } else if (result == CURLE_COULDNT_RESOLVE_HOST) {
        reply.outcome = Outcome::UnknownHost;
        reply.words = curlWords;
    } else if (result == CURLE_COULDNT_CONNECT) {
        reply.outcome = osError == ECONNREFUSED ? Outcome::ConnectionRefused
                        : osError == EHOSTUNREACH || osError == ENETUNREACH ? Outcome::NoRoute
                        : osError == ETIMEDOUT ? Outcome::ConnectTimedOut
                                               : Outcome::Unreachable;
        reply.words = curlWords;
    } else if (result == CURLE_OPERATION_TIMEDOUT && !d->greeted && connectTime == 0) {
        reply.outcome = Outcome::ConnectTimedOut;
        reply.words = curlWords;
    } else if (isQuotaReply(reply.words)) {
        reply.outcome = Outcome::QuotaExhausted;
    } else if (result == CURLE_OPERATION_TIMEDOUT) {
        reply.outcome = Outcome::Stalled;
        reply.words = curlWords;
    } else if (result == CURLE_READ_ERROR) {
        reply.outcome = Outcome::BadMessage;
        reply.words = curlWords;
    } else if (reply.code >= 500 && reply.code < 600) {
        reply.outcome = Outcome::Rejected;
    } else {
        // A 4xx, or a connection that dropped: the next try connects afresh.
        reply.outcome = Outcome::Temporary;
        if (reply.words.isEmpty() || reply.code < 400)
            reply.words = curlWords;
    }
    if (reply.words.isEmpty())
        reply.words = curlWords;
    return reply;
}
