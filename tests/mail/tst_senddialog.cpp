/*
 * Drives the mail dialog as a user would, with key strokes and clicks on widgets found by object
 * name, and checks both what its boxes say and what a local SMTP server received. batch() makes a
 * three-person record, fill() enters the account and the message, and a ModalAnswerer holds the
 * answers to the boxes, queued before the click that brings them up. The tests share one server,
 * one folder and the saved settings, so the order of the slots matters, and tests that count from
 * zero restart the server or remove the journal first. Two tests bring their own server or port,
 * to see a send that hangs.
 */
#include "loopbackport.h"
#include "mailbatch.h"
#include "mainwindow.h"
#include "modalanswerer.h"
#include "senddialog.h"
#include "sendjournal.h"
#include "smtptestserver.h"
#include "testenvironment.h"
#include "testfiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Plain ASCII, so type() enters it key by key, and distinctive enough that finding its bytes in a
// file means the password was written there.
const QString password = QStringLiteral("ventana-Cl4ve-5up3r");
const QString fromAddress = QStringLiteral("secretaria@ejemplo.org");

// A missing key or a value that is not an array gives an empty list, so a wrong message shows up
// as a failed comparison and not as a crash.
QStringList strings(const QJsonValue &value)
{
    QStringList list;
    for (const QJsonValue &v : value.toArray())
        list << v.toString();
    return list;
}

// Searches the whole tree below parent, so widgets inside pages and group boxes are found too.
// Callers use the result directly, which makes the name a contract with the object names set in
// the window; the warning tells which one did not match.
template <typename T> T *child(QWidget *parent, const char *name)
{
    T *widget = parent->findChild<T *>(QLatin1String(name));
    if (!widget)
        qWarning("no widget %s", name);
    return widget;
}

// Replaces what is in the field. Clearing first matters because a new dialog comes up with the
// settings remembered from the test before, and the new text would otherwise join the old.
void type(QWidget *dialog, const char *name, const QString &text)
{
    auto *edit = child<QLineEdit>(dialog, name);
    edit->clear();
    // QTest types ASCII only; the rest arrives as an input method would put it.
    bool ascii = true;
    for (const QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        QTest::keyClicks(edit, text);
    else
        edit->insert(text);
}

} // namespace

class TestSendDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    // Has to stay the first test: Qt Test runs the slots in the order they are declared, and this
    // one expects the untouched default subject, which later dialogs replace with the remembered
    // one.
    void testMessageThenBatch();
    // Starts no server of its own and sends through the one the test before left running.
    void remembersAllButThePassword();
    void refusesPlainTextToAnotherComputer();
    void fromPageFourAfterABatch();
    void attachmentFolder_data();
    void attachmentFolder();
    void stalledServerLetsTheWindowGo_data();
    void stalledServerLetsTheWindowGo();
    void damagedJournalAsksFirst_data();
    void damagedJournalAsksFirst();
    void connectingThenCancel();
    void perDayForGoogle();

private:
    BatchRecord batch();
    void fill(QWidget *dialog, bool remember);

    // Declared before the server so that it is destroyed after it: the server was given this
    // directory's path to work in.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SmtpTestServer> m_server;
    // Where batch() puts its record and the dialog its journal. It outlives each test, so a
    // journal left by one is found by the next.
    QString m_folder;
};

void TestSendDialog::initTestCase()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_server = std::make_unique<SmtpTestServer>(m_dir->path());
    QVERIFY2(m_server->start({password, false, {}}), qPrintable(m_server->error()));
    m_folder = m_dir->filePath(QStringLiteral("certificados"));
    QVERIFY(QDir().mkpath(m_folder));
}

void TestSendDialog::cleanup()
{
    QVERIFY(QApplication::topLevelWidgets().isEmpty() ||
            std::none_of(QApplication::topLevelWidgets().cbegin(),
                         QApplication::topLevelWidgets().cend(),
                         [](QWidget *w) { return w->isVisible(); }));
}

// Three people of whom two can be mailed: the second one's address has no at sign. Rows are
// counted as in the list file, with the header as row 1, so Íñigo, second in the list, is reported
// as "fila 3".
BatchRecord TestSendDialog::batch()
{
    return MailBatch::write(
        m_folder,
        {{QStringLiteral("Ana Ruiz"), QStringLiteral("p1@ejemplo.org"),
          QStringLiteral("Certificado_Ana_Ruiz.jpg"), QStringLiteral("Taller 1")},
         {QStringLiteral("Íñigo Sáez"), QStringLiteral("sin-arroba"),
          QStringLiteral("Certificado_Inigo_Saez.jpg"), QStringLiteral("Taller 2")},
         {QStringLiteral("Luis Paz"), QStringLiteral("p3@ejemplo.org"),
          QStringLiteral("Certificado_Luis_Paz.jpg"), QStringLiteral("Taller 3")}},
        1);
}

// Points the dialog at m_server, which must be running already, since its port and CA file are
// read here. Tests that need another host, port, security or attachment change those fields after
// this call; done before it, their values would be overwritten.
void TestSendDialog::fill(QWidget *dialog, bool remember)
{
    type(dialog, "SmtpHost", QStringLiteral("127.0.0.1"));
    child<QComboBox>(dialog, "SmtpSecurity")->setCurrentIndex(0);
    // Set after the host and the security, so the server's own port stands whatever a change in
    // those two does to this field.
    child<QSpinBox>(dialog, "SmtpPort")->setValue(m_server->port());
    type(dialog, "SmtpUser", QLatin1String(SmtpTestServer::user));
    type(dialog, "SmtpPassword", password);
    child<QCheckBox>(dialog, "RememberPassword")->setChecked(remember);
    type(dialog, "SenderName", QStringLiteral("Secretaría del curso"));
    type(dialog, "SenderAddress", fromAddress);
    type(dialog, "CaFile", m_server->caFile());
    child<QSpinBox>(dialog, "SendRate")->setValue(6000);
    // {Curso} is filled per person from the last value in the record: for Ana the subject arrives
    // as "Tu certificado del Taller 1".
    type(dialog, "MailSubject", QStringLiteral("Tu certificado del {Curso}"));
    child<QComboBox>(dialog, "MailAttachment")->setCurrentIndex(0);
}

void TestSendDialog::testMessageThenBatch()
{
    // People a journal lists as "enviado" are not mailed again, so an old one would make the
    // counts below come out short.
    QDir(m_folder).remove(QLatin1String(SendJournal::fileName));
    // A fresh start also empties the server's list of messages; the totals of 1 and 3 below count
    // from here.
    QVERIFY2(m_server->start({password, false, {}}), qPrintable(m_server->error()));
    SendDialog dialog(batch());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Read before fill() types its own subject, while the default is still in the field.
    QCOMPARE(child<QLineEdit>(&dialog, "MailSubject")->text(), QStringLiteral("Su certificado"));
    QVERIFY(child<QPlainTextEdit>(&dialog, "MailBody")
                ->toPlainText()
                .contains(QLatin1String("{nombre}")));
    fill(&dialog, true);

    ModalAnswerer answerer;
    // Queued before the click, so that the answer is there when the box comes up. pending() drops
    // to 0 once it has been used, which is how the test knows that the box was shown and closed.
    answerer.expect(ModalAnswerer::press(QMessageBox::Ok));
    QTest::mouseClick(child<QPushButton>(&dialog, "SendTestButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.pending(), 0, 30000);
    QCOMPARE(answerer.boxes().last().icon, QMessageBox::Information);
    QVERIFY2(answerer.boxes().last().text.contains(fromAddress),
             qPrintable(answerer.boxes().last().text));
    QTRY_COMPARE(m_server->messageCount(), 1);
    // The test message goes to the sender's own address, but with the first person's values in the
    // subject and the body.
    const QJsonObject test = m_server->messages().first();
    QCOMPARE(strings(test[QStringLiteral("rcpt_tos")]), QStringList{fromAddress});
    QCOMPARE(test[QStringLiteral("subject")].toString(),
             QStringLiteral("Tu certificado del Taller 1"));
    // fill() leaves the body alone, so this is the default text with its {nombre} replaced.
    QVERIFY(test[QStringLiteral("body")].toString().contains(QLatin1String("Hola, Ana Ruiz:")));
    // The test message belongs in no journal.
    QVERIFY(!QFile::exists(QDir(m_folder).filePath(QLatin1String(SendJournal::fileName))));

    // The one without an address is named in the box.
    answerer.expect(ModalAnswerer::press(QMessageBox::Ok));
    QTest::mouseClick(child<QPushButton>(&dialog, "SendAllButton"), Qt::LeftButton);
    // The window goes on answering while it sends.
    QVERIFY(!child<QPushButton>(&dialog, "SendAllButton")->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(answerer.pending(), 0, 30000);
    QCOMPARE(answerer.boxes().last().icon, QMessageBox::Warning);
    const QString box = answerer.boxes().last().text;
    QVERIFY2(box.contains(QLatin1String("2 enviados, 1 no enviados")), qPrintable(box));
    QVERIFY2(box.contains(QStringLiteral("fila 3 (Íñigo Sáez): sin dirección de correo válida")),
             qPrintable(box));
    // The same sentence that page four shows in its report after the dialog closes.
    QCOMPARE(dialog.reportLines().first(), QStringLiteral("Correo: 2 enviados, 1 no enviados."));
    // One test message and two from the batch; the person without a valid address never reaches
    // the server.
    QTRY_COMPARE(m_server->messageCount(), 3);
    QStringList to;
    for (const QJsonObject &m : m_server->messages())
        to << strings(m[QStringLiteral("rcpt_tos")]);
    // The order counts as well: the test message first, then the batch in the order of the list.
    QCOMPARE(to, (QStringList{fromAddress, QStringLiteral("p1@ejemplo.org"),
                              QStringLiteral("p3@ejemplo.org")}));
    QVERIFY(child<QPushButton>(&dialog, "SendAllButton")->isEnabled());
    dialog.close();
}

void TestSendDialog::stalledServerLetsTheWindowGo_data()
{
    // With cancel the user ends the wait; without it the dialog's own time limit has to. The
    // second column is what the closing box must say in each case.
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("said");
    QTest::newRow("Cancelar while it waits") << true << "Envío cancelado";
    QTest::newRow("two silences stop it") << false << "el servidor dejó de responder";
}

// A server that takes the message and never answers: the window stays the
// user's, "Cancelar" ends the wait, and "Cerrar" closes at once after.
void TestSendDialog::stalledServerLetsTheWindowGo()
{
    QFETCH(bool, cancel);
    QFETCH(QString, said);
    QTemporaryDir mail;
    // A server of its own, so that the fault stays out of the shared one.
    SmtpTestServer server(mail.path());
    SmtpTestServer::Setup setup{password, false, {}};
    setup.fault = QStringLiteral("stall-data");
    QVERIFY2(server.start(setup), qPrintable(server.error()));
    QDir(m_folder).remove(QLatin1String(SendJournal::fileName));
    // A second stands for the minute a real server gets; cancelled, the
    // minute stays.
    if (!cancel)
        qputenv("BREVANTO_SMTP_TIMEOUT", "1");
    // Runs however the test is left, a failed check included, so the short limit does not reach
    // the tests that follow.
    const auto unset = qScopeGuard([] { qunsetenv("BREVANTO_SMTP_TIMEOUT"); });
    // On the heap, because the time its destruction takes is part of what is measured below.
    auto *dialog = new SendDialog(batch());
    dialog->show();
    fill(dialog, false);
    // fill() has just entered the shared server's port and CA file; both must be replaced or the
    // batch would go through without stalling.
    child<QSpinBox>(dialog, "SmtpPort")->setValue(server.port());
    type(dialog, "CaFile", server.caFile());

    ModalAnswerer answerer;
    answerer.expect(ModalAnswerer::press(QMessageBox::Ok));
    QTest::mouseClick(child<QPushButton>(dialog, "SendAllButton"), Qt::LeftButton);
    QElapsedTimer clock;
    if (cancel) {
        // Gives the send time to reach the silent server. The answer still pending afterwards
        // shows that no box has come up and the dialog is really waiting.
        QTest::qWait(1500);
        QCOMPARE(answerer.pending(), 1);
        clock.start();
        QTest::mouseClick(child<QPushButton>(dialog, "CancelSend"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(answerer.pending(), 0, 10000);
        // Well under the minute the dialog would wait by itself, so it was the cancelling that
        // ended it and not the time limit.
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(answerer.pending(), 0, 30000);
    }
    const QString box = answerer.boxes().last().text;
    QVERIFY2(box.contains(said), qPrintable(box));
    // The ones never reached are said to be, not taken for sent.
    QVERIFY2(box.contains(QLatin1String("sin intentar")), qPrintable(box));

    clock.restart();
    QTest::mouseClick(child<QPushButton>(dialog, "CloseSendDialog"), Qt::LeftButton);
    QVERIFY(!dialog->isVisible());
    delete dialog;
    // Carries out the deletions put off with deleteLater() now, so that their time counts in the
    // check below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(server.messageCount(), 0);
}

void TestSendDialog::damagedJournalAsksFirst_data()
{
    // After the repair only Luis is mailed: Ana keeps her "enviado" and Íñigo has no valid
    // address. Cancelling mails nobody.
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("mailed");
    QTest::newRow("Reparar") << "Reparar" << QStringList{QStringLiteral("p3@ejemplo.org")};
    QTest::newRow("Cancelar") << "Cancelar" << QStringList();
}

// Ana's line has a stray quote: nothing goes before the user decides, and
// the repair keeps her "enviado".
void TestSendDialog::damagedJournalAsksFirst()
{
    QFETCH(QString, answer);
    QFETCH(QStringList, mailed);
    QVERIFY2(m_server->start({password, false, {}}), qPrintable(m_server->error()));
    const BatchRecord record = batch();
    const QString journal = QDir(m_folder).filePath(QLatin1String(SendJournal::fileName));
    QVERIFY(writeFile(journal, "linea,nombre,correo,archivo,estado,hora,respuesta,sha256\r\n"
                               "2,\"Ana Ruiz,p1@ejemplo.org,Certificado_Ana_Ruiz.jpg,enviado,"
                               "2026-11-03T10:00:00+01:00,250 ok,\r\n"));
    SendDialog dialog(record);
    dialog.show();
    fill(&dialog, false);

    ModalAnswerer answerer;
    answerer.expect(ModalAnswerer::press(answer));
    // A repair goes on to send, so a second box with the result follows the question. Cancelling
    // ends with the question, and a second answer would stay pending until the wait ran out.
    if (answer == QLatin1String("Reparar"))
        answerer.expect(ModalAnswerer::press(QMessageBox::Ok));
    QTest::mouseClick(child<QPushButton>(&dialog, "SendAllButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.pending(), 0, 30000);
    // The question comes first in either case; last() would be the result box after a repair.
    const QString asked = answerer.boxes().first().text;
    QVERIFY2(asked.contains(QStringLiteral("Envios.csv, línea 2: comilla sin cerrar")),
             qPrintable(asked));
    // The recipients are read only once nothing more can be on its way.
    QTRY_VERIFY(!dialog.isSending());
    QStringList to;
    for (const QJsonObject &m : m_server->messages())
        to << strings(m[QStringLiteral("rcpt_tos")]);
    QCOMPARE(to, mailed);
    dialog.close();
}

void TestSendDialog::remembersAllButThePassword()
{
    {
        // The inner block destroys this dialog before the next one is built, so that what the
        // second shows comes from the saved settings.
        SendDialog dialog(batch());
        dialog.show();
        fill(&dialog, true);
        ModalAnswerer answerer;
        answerer.expect(ModalAnswerer::press(QMessageBox::Ok));
        QTest::mouseClick(child<QPushButton>(&dialog, "SendTestButton"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(answerer.pending(), 0, 30000);
        // With no keyring to answer, it says so and keeps the password in memory only.
        QTRY_VERIFY(
            child<QLabel>(&dialog, "SendStatus")
                ->text()
                .contains(QLatin1String("Mensaje de prueba")) ||
            child<QLabel>(&dialog, "SendStatus")->text().contains(QLatin1String("llavero")));
        dialog.close();
    }
    SendDialog again(batch());
    QCOMPARE(child<QLineEdit>(&again, "SmtpHost")->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(child<QSpinBox>(&again, "SmtpPort")->value(), m_server->port());
    QCOMPARE(child<QLineEdit>(&again, "SenderAddress")->text(), fromAddress);
    QCOMPARE(child<QLineEdit>(&again, "MailSubject")->text(),
             QStringLiteral("Tu certificado del {Curso}"));
    QVERIFY(child<QCheckBox>(&again, "RememberPassword")->isChecked());

    // Puts settings still held in memory on disk, so that the search below reads what would really
    // be left there.
    QSettings().sync();
    // Hidden entries are included because settings often live in folders whose name starts with a
    // dot.
    QDirIterator files(TestEnvironment::root(), QDir::Files | QDir::Hidden | QDir::System,
                       QDirIterator::Subdirectories);
    int settingsFiles = 0;
    while (files.hasNext()) {
        const QString file = files.next();
        QVERIFY2(!readFile(file).contains(password.toUtf8()), qPrintable(file));
        settingsFiles += file.endsWith(QLatin1String(".conf")) ? 1 : 0;
    }
    // Without at least one settings file among those read, the search would pass for having found
    // nothing to look at.
    QVERIFY(settingsFiles > 0);
}

void TestSendDialog::refusesPlainTextToAnotherComputer()
{
    SendDialog dialog(batch());
    dialog.show();
    fill(&dialog, false);
    // Both changes are needed for the refusal: a host that is not this computer, and the choice
    // without encryption.
    type(&dialog, "SmtpHost", QStringLiteral("smtp.example.org"));
    child<QComboBox>(&dialog, "SmtpSecurity")->setCurrentIndex(2);
    // The server is not restarted here and may hold messages from earlier tests, so the check is
    // that the count does not move.
    const int before = m_server->messageCount();
    ModalAnswerer answerer;
    answerer.expect(ModalAnswerer::press(QMessageBox::Ok));
    QTest::mouseClick(child<QPushButton>(&dialog, "SendAllButton"), Qt::LeftButton);
    QTRY_COMPARE(answerer.pending(), 0);
    QVERIFY(answerer.boxes().last().text.contains(QStringLiteral("Sin cifrar sólo se admite")));
    QCOMPARE(m_server->messageCount(), before);
    dialog.close();
}

void TestSendDialog::fromPageFourAfterABatch()
{
    QTemporaryDir work;
    const QString previous = QDir::currentPath();
    // The certificates are written to the current directory; this puts them, and the journal with
    // them, in the temporary folder where they are looked up below.
    QVERIFY(QDir::setCurrent(work.path()));
    const QString templatePath = work.filePath(QStringLiteral("plantilla.png"));
    // A4 at 150 dpi: the page's size plays no part in the sending.
    QImage image(1754, 1240, QImage::Format_RGB32);
    image.fill(QColor(245, 240, 225));
    QVERIFY(saveTemplate(image, templatePath));
    const QString list = work.filePath(QStringLiteral("lista.csv"));
    QVERIFY(writeFile(list, "Nombre,Apellido,Correo,Curso,Fecha,Nombre completo\r\n"
                            "Ana,Ruiz,ana@ejemplo.org,Cocina,1 de mayo,Ana Ruiz\r\n"
                            "Luis,Paz,luis-sin-dominio,Cocina,1 de mayo,Luis Paz\r\n"
                            "Eva,Gil,eva@ejemplo.org,Cocina,1 de mayo,Eva Gil\r\n"));
    QVERIFY2(m_server->start({password, false, {}}), qPrintable(m_server->error()));

    auto window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto click = [&window](const char *name) {
        QTest::mouseClick(child<QPushButton>(window.get(), name), Qt::LeftButton);
    };
    ModalAnswerer answerer;
    answerer.expect(ModalAnswerer::chooseFile(templatePath));
    click("LoadCertButton");
    QTRY_COMPARE(answerer.pending(), 0);
    click("PaginaUnoNextPageButton");
    answerer.expect(ModalAnswerer::chooseFile(list));
    click("LoadCSVButton");
    QTRY_COMPARE(answerer.pending(), 0);
    // The list has to be accepted before the page lets the user go on; a click on a disabled
    // button would be lost.
    QTRY_VERIFY(child<QPushButton>(window.get(), "PaginaDosNextPageButton")->isEnabled());
    click("PaginaDosNextPageButton");
    click("GenerateCertsClick");
    QTRY_VERIFY_WITH_TIMEOUT(!child<QWidget>(window.get(), "PaginaCuatro")->isHidden(), 60000);

    // The dialog, as a user goes through it: the test message, its box, the
    // whole batch, its box, then Cerrar.
    answerer.expect([this](QWidget *dialog) {
        QCOMPARE(dialog->objectName(), QStringLiteral("SendDialog"));
        fill(dialog, false);
        QTest::mouseClick(child<QPushButton>(dialog, "SendTestButton"), Qt::LeftButton);
    });
    // Answers are used in the order they were queued. Each time a box closes, the dialog is the
    // modal window again and takes the next one: dialog, box, dialog, box, dialog.
    answerer.expect(ModalAnswerer::press(QMessageBox::Ok));
    answerer.expect([](QWidget *dialog) {
        QTest::mouseClick(child<QPushButton>(dialog, "SendAllButton"), Qt::LeftButton);
    });
    answerer.expect(ModalAnswerer::press(QMessageBox::Ok));
    answerer.expect([](QWidget *dialog) {
        QTest::mouseClick(child<QPushButton>(dialog, "CloseSendDialog"), Qt::LeftButton);
    });
    click("SendByMail");
    QTRY_COMPARE_WITH_TIMEOUT(answerer.pending(), 0, 60000);

    // Of the answers queued, only the two given to message boxes are kept here; the file choosers
    // and the dialog itself do not count.
    QCOMPARE(answerer.boxes().size(), 2);
    QVERIFY(answerer.boxes().first().text.contains(fromAddress));
    QVERIFY2(answerer.boxes().last().text.contains(QLatin1String("2 enviados, 1 no enviados")),
             qPrintable(answerer.boxes().last().text));
    QTRY_COMPARE(m_server->messageCount(), 3);
    QStringList to;
    for (const QJsonObject &m : m_server->messages())
        to << strings(m[QStringLiteral("rcpt_tos")]);
    QCOMPARE(to, (QStringList{fromAddress, QStringLiteral("ana@ejemplo.org"),
                              QStringLiteral("eva@ejemplo.org")}));
    // Index 0 is the test message, so Ana's is at 1. Her attachment must match the file on disk
    // byte for byte.
    const QJsonObject ana = m_server->messages().at(1);
    QCOMPARE(SmtpTestServer::attachment(ana),
             readFile(work.filePath(QStringLiteral("Certificado_Ana_Ruiz.jpg"))));
    // Page 4 keeps what was sent beside what was made.
    const QString report = child<QLabel>(window.get(), "BatchReport")->text();
    QVERIFY2(report.contains(QLatin1String("Correo: 2 enviados, 1 no enviados.")),
             qPrintable(report));
    QVERIFY2(report.contains(QStringLiteral("fila 3 (Luis Paz): sin dirección de correo válida")),
             qPrintable(report));
    SendJournal journal(work.filePath(QLatin1String(SendJournal::fileName)));
    QVERIFY(journal.load());
    // One entry for each person, Luis included although nothing was sent to him, and none for the
    // test message.
    QCOMPARE(journal.entries().size(), 3);

    // The window goes first, then the current directory is put back, and only at the end of the
    // function is the temporary folder removed: some systems refuse to delete a directory that is
    // in use as the current one.
    window.reset();
    QDir::setCurrent(previous);
}

void TestSendDialog::attachmentFolder_data()
{
    QTest::addColumn<bool>("pdf");
    QTest::addColumn<bool>("exported");
    QTest::addColumn<bool>("gone");
    // Where the line under "Adjuntar" and the box say the files come from:
    // "certificates", "export" or "none".
    QTest::addColumn<QString>("folder");

    // An export exists here as well, so the row shows that the chosen kind of file decides the
    // folder and not the mere presence of PDFs.
    QTest::newRow("JPEG from the certificates' folder") << false << true << false << "certificates";
    QTest::newRow("PDF from the export's folder") << true << true << false << "export";
    // Only the files are removed. The record still knows their folder, which is why a folder is
    // expected here and "none" only where nothing was ever exported.
    QTest::newRow("JPEGs gone") << false << true << true << "certificates";
    QTest::newRow("PDFs gone from the export") << true << true << true << "export";
    QTest::newRow("PDFs never exported") << true << false << false << "none";
}

void TestSendDialog::attachmentFolder()
{
    QFETCH(bool, pdf);
    QFETCH(bool, exported);
    QFETCH(bool, gone);
    QFETCH(QString, folder);

    QTemporaryDir root;
    const QString certificates = root.filePath(QStringLiteral("certificados de marzo"));
    const QString exportFolder = root.filePath(QStringLiteral("impresos/marzo"));
    QVERIFY(QDir().mkpath(certificates));
    BatchRecord record =
        MailBatch::write(certificates,
                         {{QStringLiteral("Ana Ruiz"), QStringLiteral("ana@ejemplo.org"),
                           QStringLiteral("Certificado_Ana_Ruiz.jpg"), QStringLiteral("Cocina")},
                          {QStringLiteral("Eva Gil"), QStringLiteral("eva@ejemplo.org"),
                           QStringLiteral("Certificado_Eva_Gil.jpg"), QStringLiteral("Cocina")}},
                         1);
    QVERIFY(!record.certificates.isEmpty());
    if (exported)
        QVERIFY(MailBatch::addPdfExport(record, exportFolder, 5));
    const QString source = pdf ? exportFolder : certificates;
    if (gone) {
        for (const QString &file : QDir(source).entryList(
                 {pdf ? QStringLiteral("*.pdf") : QStringLiteral("*.jpg")}, QDir::Files))
            QVERIFY(QDir(source).remove(file));
    }
    QVERIFY2(m_server->start({password, false, {}}), qPrintable(m_server->error()));

    SendDialog dialog(record);
    dialog.show();
    fill(&dialog, false);
    // After fill(), which sets the attachment back to the first choice.
    child<QComboBox>(&dialog, "MailAttachment")->setCurrentIndex(pdf ? 1 : 0);
    const QString line = child<QLabel>(&dialog, "AttachmentFolder")->text();
    const QString shown = QDir::toNativeSeparators(source);
    if (folder == QLatin1String("none")) {
        QVERIFY2(line.contains(QStringLiteral("Ninguna exportación")), qPrintable(line));
    } else {
        QVERIFY2(line.contains(shown), qPrintable(line));
        // The other kind's folder is not named for this one.
        QVERIFY2(!line.contains(QDir::toNativeSeparators(pdf ? certificates : exportFolder)),
                 qPrintable(line));
    }

    ModalAnswerer answerer;
    answerer.expect(ModalAnswerer::press(QMessageBox::Ok));
    QTest::mouseClick(child<QPushButton>(&dialog, "SendAllButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.pending(), 0, 30000);
    const QString box = answerer.boxes().last().text;
    if (gone || folder == QLatin1String("none")) {
        // Nobody to send to: the box says where it looked, and nothing goes.
        QCOMPARE(answerer.boxes().last().icon, QMessageBox::Warning);
        QVERIFY2(box.contains(folder == QLatin1String("none")
                                  ? QStringLiteral("ninguna exportación")
                                  : shown),
                 qPrintable(box));
        QCOMPARE(m_server->messageCount(), 0);
        QVERIFY(!QFile::exists(QDir(certificates).filePath(QLatin1String(SendJournal::fileName))));
    } else {
        QVERIFY2(box.contains(QLatin1String("2 enviados, 0 no enviados")), qPrintable(box));
        QTRY_COMPARE(m_server->messageCount(), 2);
        for (const QJsonObject &m : m_server->messages()) {
            // Tells the messages apart by recipient, so the check does not depend on the order
            // they arrived in: "ana@..." is person 0, the other one person 1.
            const int person =
                strings(m[QStringLiteral("rcpt_tos")]).value(0).startsWith(QLatin1String("ana"))
                    ? 0
                    : 1;
            QCOMPARE(SmtpTestServer::attachment(m),
                     pdf ? MailBatch::pdf(person, 5) : MailBatch::jpeg(person, 1));
        }
        // Envios.csv stays with the certificates, wherever the PDFs are.
        QVERIFY(QFile::exists(QDir(certificates).filePath(QLatin1String(SendJournal::fileName))));
        QVERIFY(!QFile::exists(QDir(exportFolder).filePath(QLatin1String(SendJournal::fileName))));
    }
    dialog.close();
}

// A port that takes the connection and never says a word: the window says
// with whom it is connecting and for how long, and "Cancelar" ends it.
void TestSendDialog::connectingThenCancel()
{
    const LoopbackPort port(true);
    QVERIFY(port.port() > 0);
    // With Ana already marked as sent there could be nobody left to connect for.
    QDir(m_folder).remove(QLatin1String(SendJournal::fileName));
    auto *dialog = new SendDialog(batch());
    dialog->show();
    fill(dialog, false);
    child<QSpinBox>(dialog, "SmtpPort")->setValue(port.port());

    ModalAnswerer answerer;
    answerer.expect(ModalAnswerer::press(QMessageBox::Ok));
    QTest::mouseClick(child<QPushButton>(dialog, "SendAllButton"), Qt::LeftButton);
    auto *status = child<QLabel>(dialog, "SendStatus");
    const QString connecting = QStringLiteral("Conectando con 127.0.0.1:%1...").arg(port.port());
    QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith(connecting), 10000);
    // The seconds waited follow.
    QTRY_VERIFY_WITH_TIMEOUT(QRegularExpression(QStringLiteral("\\.\\.\\. [1-9][0-9]* s$"))
                                 .match(status->text())
                                 .hasMatch(),
                             10000);
    // No box yet: the dialog is still connecting when it is cancelled.
    QCOMPARE(answerer.pending(), 1);
    QTest::mouseClick(child<QPushButton>(dialog, "CancelSend"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(answerer.pending(), 0, 10000);
    QVERIFY(!dialog->isSending());
    const QString box = answerer.boxes().last().text;
    QVERIFY2(box.contains(QStringLiteral("Envío cancelado")), qPrintable(box));
    QVERIFY(!status->text().startsWith(connecting));
    QTest::mouseClick(child<QPushButton>(dialog, "CloseSendDialog"), Qt::LeftButton);
    delete dialog;
}

// Google's server brings its 2,000 a day, unless the user wrote a figure.
void TestSendDialog::perDayForGoogle()
{
    // The braces make this an object; with parentheses around BatchRecord() it would be read as
    // the declaration of a function.
    SendDialog dialog{BatchRecord()};
    auto *perDay = child<QLineEdit>(&dialog, "SendPerDay");
    // Emptied first, so that no figure is there to be taken for the user's own.
    perDay->clear();
    type(&dialog, "SmtpHost", QStringLiteral("smtp.gmail.com"));
    QCOMPARE(perDay->text(), QStringLiteral("2000"));
    // Stands for a figure the user wrote. Leaving for another host and coming back must not put
    // the 2000 in its place.
    perDay->setText(QStringLiteral("500"));
    type(&dialog, "SmtpHost", QStringLiteral("smtp.ejemplo.org"));
    type(&dialog, "SmtpHost", QStringLiteral("smtp.gmail.com"));
    QCOMPARE(perDay->text(), QStringLiteral("500"));
}

// The class with Q_OBJECT is declared in a source file, so the code moc makes for it has to be
// included here, after the class is complete.
BREVANTO_TEST_MAIN(TestSendDialog)
#include "tst_senddialog.moc"
