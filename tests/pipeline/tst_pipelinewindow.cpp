/*
 * Drives a whole MainWindow through its wizard pages with simulated clicks, then checks the
 * labels, message boxes, settings and files that result. init() gives each test a new window, a
 * scratch folder made the current directory, and a queue of dialog answers, and cleanup() fails
 * the test if an answer was left over. A modal dialog holds up the click that opens it, so its
 * answers are queued beforehand, in the order the dialogs appear. Helpers such as chooseTemplate,
 * chooseList, generate and startExport walk the pages and wait for background work to end. Results
 * are then read from disk by relative name, so the current directory is part of the state the
 * tests share with the window.
 */
#include "batchrecord.h"
#include "certificatebatch.h"
#include "certificatejob.h"
#include "certificaterenderer.h"
#include "exportpage.h"
#include "generatepage.h"
#include "jpegprobe.h"
#include "jpegquality.h"
#include "listpage.h"
#include "mainwindow.h"
#include "modalanswerer.h"
#include "recipienttablemodel.h"
#include "testenvironment.h"
#include "testfiles.h"

#include <QAbstractItemModel>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHash>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <memory>

namespace {

// A4 at 300 dpi: for the checks where the size or the resolution is the point.
const QSize fullSize(3508, 2481);
// A4 at 150 dpi, the least that prints sharp: wherever the template's size plays
// no part, a quarter of the pixels to decode, draw, encode and check.
const QSize templateSize(1754, 1240);
// The placeholders take width, then height, through two chained arg() calls:
// sizeError.arg(1200).arg(599) ends in "mide 1200 x 599 píxeles". Boxes are compared with it
// character by character, line breaks included.
const QString sizeError = QStringLiteral("La imagen seleccionada no tiene el tamaño "
                                         "correcto.\nDebe medir de 600 a 12000 píxeles por lado "
                                         "y 60 megapíxeles como máximo.\nLa imagen "
                                         "seleccionada mide %1 x %2 píxeles.");
const QString notAnImage = QStringLiteral("El archivo seleccionado no es una imagen válida.");
const QString damaged = QStringLiteral("La imagen está incompleta o dañada");
const QString readyText = QStringLiteral("Certificados listos para generar");

// A translucent colour needs a format with an alpha channel, since RGB32 would store it as opaque.
// The result says whether saving worked, so callers wrap the call in QVERIFY rather than go on
// with a file that is not there.
bool writeImage(const QString &fileName, const QSize &size, const QColor &color,
                const char *format = nullptr)
{
    QImage image(size, color.alpha() < 255 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(color);
    return saveTemplate(image, fileName, format);
}

// An image of one bit a pixel: an eighth of a byte for each of the megapixels
// of a template refused for its size, to write and to read.
bool writeBitmap(const QString &fileName, const QSize &size)
{
    // For 8000 x 7501 pixels a line takes 1000 bytes, so the image needs about 7.5 MB. At 32 bits
    // a pixel it would need about 240 MB.
    QImage image(size, QImage::Format_Mono);
    image.fill(1);
    return saveTemplate(image, fileName);
}

// A template cut off halfway, as by an interrupted copy. Qt still decodes it
// at its whole size (the missing part grey), so it passes the size test.
QByteArray truncatedJpeg()
{
    QImage image(templateSize, QImage::Format_RGB32);
    image.fill(QColor(230, 220, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer has to be open for writing before save() is called, because QImage writes to a
    // device as it finds it.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    // The first half keeps the JPEG headers, which hold the full width and height, and loses the
    // end marker FF D9 that isCompleteCertificate looks for.
    return bytes.left(bytes.size() / 2);
}

// A whole JPEG of the certificate size: its end marker is there and it decodes.
bool isCompleteCertificate(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    QImage image;
    // Decoding alone proves too little, because a JPEG cut short can still load at its full size.
    // The end marker shows that the writer reached the end of the file. The size test ties this
    // helper to batches made from a template of templateSize; a certificate from m_fullTemplate
    // would fail it.
    return bytes.endsWith("\xFF\xD9") && image.loadFromData(bytes, "JPG") &&
           image.size() == templateSize;
}

// Builds lines of six fields, such as "Ana,Ruiz 007,,,,", because automatic naming leaves out
// lines with fewer than six columns. The sixth field is empty, so the name comes from the first
// two. The number is padded to three digits, which keeps file names distinct and, up to 1000
// lines, makes alphabetical order the same as list order.
QByteArray recipients(int count)
{
    QByteArray list = "Nombre,Apellido,Correo,Curso,Fecha,Nombre completo\n";
    for (int i = 0; i < count; ++i)
        list += QStringLiteral("Ana,Ruiz %1,,,,\n").arg(i, 3, 10, QChar(u'0')).toUtf8();
    return list;
}

// Records the folders the program asks the desktop to open.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // Filled by open() in the order of the requests, so a test can check both how many there were
    // and what they pointed to.
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this by name through the meta-object system. The slot's name must
    // therefore match the string "open" given to setUrlHandler, and it must take a single QUrl.
    void open(const QUrl &url) { opened << url; }
};

// Dialog answer that chooses `path` and then lets it vanish, as a file does
// that is deleted or unplugged right after it was picked.
ModalAnswerer::Handler chooseVanishingFile(const QString &path)
{
    return [path](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        QVERIFY2(dialog, "expected a file dialog");
        // The removal hangs on the dialog's own signal because a dialog for existing files would
        // refuse a path that is already gone. It is connected before chooseFile() acts on the
        // dialog, so the signal cannot be missed.
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                         [path] { QFile::remove(path); });
        ModalAnswerer::chooseFile(path)(dialog);
    };
}

// The window's first batch stops handing out lines after `held` until it is
// cancelled, so a cancel surely lands mid-batch however fast the machine;
// the runs that continue it go unhindered.
BatchController::JobFactory holdFirstBatch(int held)
{
    // The flag is shared through a pointer because the lambda may be copied when it is stored as a
    // factory. With a plain captured value each copy would have its own flag, and a later batch
    // could be held as well.
    auto first = std::make_shared<bool>(true);
    return [first, held](const CertificateBatch::Options &options) {
        JobLimits limits;
        if (*first)
            limits.holdAfter = held;
        *first = false;
        // The flag is cleared on the first call whatever becomes of that job, so a second batch
        // gets default limits. progressAndCancel depends on this when it continues the cancelled
        // batch and expects it to run to the end.
        return CertificateBatch::job(options, nullptr, limits);
    };
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data supplies
// the rows for the test of the same name, and init() and cleanup() surround every row, not just
// every test. Rows therefore start with a new window and an empty scratch folder, while m_fixtures
// and what was written there carry over.
class TestPipelineWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void templateSizeGate_data();
    void templateSizeGate();
    void templateChoiceKeptForGeneration();

    void recipientTable_data();
    void recipientTable();
    void recipientTableReplacedThenUnreadable();
    void nameColumnChoice();

    void progressAndCancel();
    void closeDuringBatch();

    void placementStatus_data();
    void placementStatus();
    void generateNeedsInputs_data();
    void generateNeedsInputs();
    void generateUnreadableList();
    void generateWithNothingToWrite();
    void generateAndExport();
    void generateRerunOverwrites();
    void reopenedBatch();
    void reopenRefusesBadRecords_data();
    void reopenRefusesBadRecords();
    void menuLaunchWritesIntoBrevantoFolder();
    void exportRedrawKeepsEveryField();
    void rowNumbersAgree();
    void generateAsksBeforeReplacing_data();
    void generateAsksBeforeReplacing();
    void reportNamesMissingGlyphs();
    void generateTemplateGone();
    void generateIntoUnwritableFolder_data();
    void generateIntoUnwritableFolder();

    void exportMissingFolder();
    void exportDeletedAndNone();
    void exportIntoWorkingDirectory();
    void exportPdfAndZip();

    void qualityPreference_data();
    void qualityPreference();
    void certificatePreview();

private:
    // Finds a child by object name and by type, so a name that exists on a widget of another class
    // counts as not found. It aborts the run instead of failing one test, because QVERIFY can only
    // return from a void function and a null pointer would crash the caller anyway.
    template <typename T> T *widget(const char *name) const
    {
        T *found = m_window->findChild<T *>(QString::fromLatin1(name));
        if (!found)
            qFatal("no widget %s", name);
        return found;
    }
    // Sends a real mouse click, so a disabled button ignores it. generateNeedsInputs relies on
    // that to show that a page cannot be left too early.
    void click(const char *button)
    {
        QTest::mouseClick(widget<QPushButton>(button), Qt::LeftButton);
    }
    // Page 2 has read the list and worked out the roster of its choices.
    bool listSettled() const
    {
        const ListPage *page = m_window->findChild<ListPage *>();
        // Runs the event loop while it waits, so the reading can finish and deliver its results.
        // It gives up after ten seconds and returns false, which is why callers put it inside
        // QVERIFY.
        return QTest::qWaitFor([page] { return !page->isBusy(); }, 10000);
    }
    // Holds just the message on show at this moment. A test that needs a message since replaced
    // has to record messageChanged, as placementStatus does.
    QString status() const { return m_window->statusBar()->currentMessage(); }

    // Asks whether the page itself was hidden, not whether it can be seen on screen, so the answer
    // does not depend on the state of the window around it.
    bool onPage(const char *page) const { return !widget<QWidget>(page)->isHidden(); }
    // A window of its own whose batches are made by `makeJob`.
    void reopenWindow(BatchController::JobFactory makeJob);
    // `answerBox`: the choice is expected to end in a message box, answered with Ok.
    void chooseTemplate(const QString &path, bool answerBox = false);
    void chooseList(const QString &path);
    // Presses GENERAR on page 3 and waits until the batch has ended.
    void generate();
    void waitForIdle();
    void startExport(const QString &folder);
    void checkBox(int index, QMessageBox::Icon icon, const QString &title, const QString &text);
    void checkTaskButtonsUnchecked();

    // Lives for the whole run and is shared by all tests. Names used here must not clash between
    // tests, and a test whose rows reuse an output folder has to empty it first, as
    // qualityPreference does.
    QTemporaryDir m_fixtures;
    // The two small templates differ in brightness as well as in format, so a generated
    // certificate shows by its background which of them was used.
    QString m_lightTemplate;
    QString m_darkTemplate;
    // A4 at 300 dpi, like m_lightTemplate.
    QString m_fullTemplate;
    // The current directory while a test runs, where the certificates land unless the test says
    // otherwise. It lies inside m_fixtures and is replaced by init() for every row.
    std::unique_ptr<QTemporaryDir> m_work;
    // The directory to go back to before m_work is deleted.
    QString m_previousDir;
    // Some tests replace this window halfway to imitate a new start. Widget pointers fetched
    // before that belong to the destroyed window and must be fetched again.
    std::unique_ptr<MainWindow> m_window;
    // Keeps a record of the boxes and dialogs seen since init(), so an index given to checkBox()
    // counts from the start of the test, not from the last action.
    std::unique_ptr<ModalAnswerer> m_answerer;
};

// Runs once before all tests. A failed check here makes Qt Test skip the rest, which suits
// fixtures that nearly everything depends on.
void TestPipelineWindow::initTestCase()
{
    QVERIFY(m_fixtures.isValid());
    m_lightTemplate = m_fixtures.filePath(QStringLiteral("clara.png"));
    m_darkTemplate = m_fixtures.filePath(QStringLiteral("oscura.jpg"));
    QVERIFY(writeImage(m_lightTemplate, templateSize, QColor(245, 240, 225)));
    QVERIFY(writeImage(m_darkTemplate, templateSize, QColor(25, 35, 60)));
    m_fullTemplate = m_fixtures.filePath(QStringLiteral("completa.png"));
    QVERIFY(writeImage(m_fullTemplate, fullSize, QColor(245, 240, 225)));
}

void TestPipelineWindow::init()
{
    // These are the program's stored preferences, and they outlast a window. They are cleared
    // before the new window is made, since otherwise a quality, export option, folder or recent
    // batch left by the previous test would change how this one starts.
    QSettings settings(QStringLiteral("ORVI"), QStringLiteral("BREVANTODemo"));
    for (const char *key :
         {"maximizeCompression", "exportPdf", "exportZip", "certificateFolder", "recentBatches"})
        settings.remove(QString::fromLatin1(key));
    // The X's are replaced by random characters, so every row gets a folder of its own with no
    // certificates in it. A leftover certificate would bring up the question about replacing
    // files, for which no answer is queued.
    m_work = std::make_unique<QTemporaryDir>(m_fixtures.filePath(QStringLiteral("work-XXXXXX")));
    QVERIFY(m_work->isValid());
    m_previousDir = QDir::currentPath();
    // From here on a relative name such as "lista.csv" means a file in the scratch folder, both
    // for the tests and for the program.
    QVERIFY(QDir::setCurrent(m_work->path()));
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    // Waits until the window is really on screen, so that the clicks that follow reach laid-out,
    // visible buttons.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_answerer = std::make_unique<ModalAnswerer>();
}

void TestPipelineWindow::cleanup()
{
    // An answer still queued means that a dialog the test counted on did not appear. This check
    // catches it even in tests that do not look at pending() themselves.
    QCOMPARE(m_answerer->pending(), 0);
    m_answerer.reset();
    // The window goes before its folder, so nothing in it can still be using files there. The
    // current directory is then moved away before m_work is deleted, because the process would
    // otherwise be left standing in a directory that no longer exists.
    m_window.reset();
    QDir::setCurrent(m_previousDir);
    m_work.reset();
}

void TestPipelineWindow::reopenWindow(BatchController::JobFactory makeJob)
{
    // The new window is built before the assignment destroys the old one, so for a moment both
    // exist. The answerer stays the same, with its queue and its record of boxes.
    m_window = std::make_unique<MainWindow>(nullptr, std::chrono::seconds(10), std::move(makeJob));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

// The helpers walk the wizard forward with its own buttons, as a user does.
void TestPipelineWindow::chooseTemplate(const QString &path, bool answerBox)
{
    // Steps back from page 2 only. From page 3 or 4 the caller has to click back first, or the
    // check below fails. Like any QVERIFY in a helper, that check returns from the helper and not
    // from the test, which carries on although it is already marked as failed.
    if (onPage("PaginaDos"))
        click("PaginaDosBackPageButton");
    QVERIFY(onPage("PaginaUno"));
    // The order of the two answers follows the order of the dialogs: the file dialog first, then
    // the box that reports a refusal. A template that is accepted brings up no box, so an Ok
    // queued for it would be left over and fail cleanup().
    m_answerer->expect(ModalAnswerer::chooseFile(path));
    if (answerBox)
        m_answerer->expect(ModalAnswerer::press(QMessageBox::Ok));
    click("LoadCertButton");
}

void TestPipelineWindow::chooseList(const QString &path)
{
    // Page 1 leads on only with a template.
    if (onPage("PaginaUno") && !widget<QPushButton>("PaginaUnoNextPageButton")->isEnabled())
        chooseTemplate(m_lightTemplate);
    if (onPage("PaginaUno"))
        click("PaginaUnoNextPageButton");
    QVERIFY(onPage("PaginaDos"));
    // Queued here, after any chooseTemplate() above has used up its own answer, so the list's path
    // cannot go to the template's dialog.
    m_answerer->expect(ModalAnswerer::chooseFile(path));
    click("LoadCSVButton");
    // The list is read in the background. Without this wait the table, the summary and the name
    // choice could still show the previous list when the caller looks at them.
    QVERIFY(listSettled());
}

void TestPipelineWindow::generate()
{
    // Starts from whichever of the first three pages is showing. From page 4 the caller must click
    // back first. Answers to anything the batch may ask, such as whether to replace files, have to
    // be queued before this call.
    if (onPage("PaginaUno"))
        click("PaginaUnoNextPageButton");
    if (onPage("PaginaDos")) {
        // Page 2 leads on only when its list yields certificates, so the reading has to be over
        // before the click counts.
        QVERIFY(listSettled());
        click("PaginaDosNextPageButton");
    }
    QVERIFY(onPage("PaginaTres"));
    click("GenerateCertsClick");
    // Returns once the batch has ended, whether it succeeded, failed or was refused. The page
    // showing afterwards tells which: page 4 when there are certificates, page 3 when there are
    // none.
    waitForIdle();
}

void TestPipelineWindow::waitForIdle()
{
    // An edited list is read again before its batch starts.
    QVERIFY(listSettled());
    // Hidden progress widgets stand for "nothing running". This check would pass too early while a
    // changed list is still being read, since the batch has not shown its progress yet, hence the
    // wait for the list before it.
    QTRY_VERIFY_WITH_TIMEOUT(widget<QWidget>("GenerateProgress")->isHidden() &&
                                 widget<QWidget>("ExportProgress")->isHidden(),
                             60000);
}

// GENERAR TODO into `folder`, with the success or error box answered.
void TestPipelineWindow::startExport(const QString &folder)
{
    // Queues exactly one folder choice and one Ok, so an export that asked anything more would
    // find no answer. The folder has to exist already, and callers create it first.
    m_answerer->expect(ModalAnswerer::chooseFile(folder));
    m_answerer->expect(ModalAnswerer::press(QMessageBox::Ok));
    click("ZIPCerts");
    waitForIdle();
}

void TestPipelineWindow::checkBox(int index, QMessageBox::Icon icon, const QString &title,
                                  const QString &text)
{
    // Checks the count before at(), which would stop the whole program on an index out of range.
    // The index covers all boxes of the test, including earlier questions: after one question
    // about replacing files, the export's box has index 1.
    QVERIFY(m_answerer->boxes().size() > index);
    const ModalAnswerer::Box &box = m_answerer->boxes().at(index);
    QCOMPARE(box.icon, icon);
    QCOMPARE(box.title, title);
    QCOMPARE(box.text, text);
    // A plain notice has a single OK button and reports no default button. A box that offered a
    // choice would fail here even if its text matched.
    QCOMPARE(box.buttons, QStringList{QStringLiteral("OK")});
    QCOMPARE(box.defaultButton, QString());
}

void TestPipelineWindow::checkTaskButtonsUnchecked()
{
    // The name is passed as the failure message too, since all turns of the loop would otherwise
    // report the same expression.
    for (const char *name :
         {"LoadImageTask", "LoadFileTask", "MessageTask", "MailTask", "FinishedTask"})
        QVERIFY2(!widget<QPushButton>(name)->isChecked(), name);
}

// What the page does with a template it takes and with each kind of refusal;
// the size rule itself and every kind of file are judged in tst_pipeline
// (acceptedSizeDrawnAsIs, templateIntake).
void TestPipelineWindow::templateSizeGate_data()
{
    // A row gives either a valid size, and the test paints the image, or an invalid QSize() with
    // raw bytes that are written as they are. The last column holds the full text of the error
    // box.
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QByteArray>("contents");
    // Empty: accepted.
    QTest::addColumn<QString>("refusal");

    const QString accepted;
    // Either a size to paint, or the raw contents of the file.
    QTest::newRow("3508 x 2481") << "buena.jpg" << fullSize << QByteArray() << accepted;
    // Accepted with a word on the print.
    QTest::newRow("A4 at 100 dpi") << "borrosa.png" << QSize(1169, 827) << QByteArray() << accepted;
    // The refused sizes break one rule at a time. Here the height is one pixel under the minimum
    // of 600 while the width is fine. The next row is one pixel over 12000 in width but has just
    // 7.2 megapixels. The last has both sides in range and 8000 x 7501 = 60,008,000 pixels, just
    // over the limit.
    QTest::newRow("too small: 599 px high")
        << "baja.png" << QSize(1200, 599) << QByteArray() << sizeError.arg(1200).arg(599);
    QTest::newRow("too large: 12001 px wide")
        << "ancha.png" << QSize(12001, 600) << QByteArray() << sizeError.arg(12001).arg(600);
    QTest::newRow("too many pixels: over 60 megapixels")
        << "grande.png" << QSize(8000, 7501) << QByteArray() << sizeError.arg(8000).arg(7501);
    // The suffix promises a JPEG but the bytes are text, so the program has to judge the contents,
    // not the name.
    QTest::newRow("unreadable: text renamed .jpg")
        << "texto.jpg" << QSize() << QByteArray("Nombre,Apellido\nAna,Ruiz\n") << notAnImage;
    // The reader would fill what is missing with grey.
    QTest::newRow("damaged: truncated JPEG")
        << "cortada.jpg" << QSize() << truncatedJpeg() << damaged;
}

void TestPipelineWindow::templateSizeGate()
{
    QFETCH(QString, fileName);
    QFETCH(QSize, size);
    QFETCH(QByteArray, contents);
    QFETCH(QString, refusal);
    const bool accepted = refusal.isEmpty();

    const QString path = m_fixtures.filePath(fileName);
    if (size.isValid() && accepted) {
        QVERIFY(writeImage(path, size, QColor(Qt::gray)));
    } else if (size.isValid()) {
        // Refused for its size, whatever its pixels.
        QVERIFY(writeBitmap(path, size));
    } else {
        QVERIFY(writeFile(path, contents));
    }

    // A good template is chosen first, so that a refusal has something to leave in place. What it
    // shows is recorded below and compared again after the second choice.
    chooseTemplate(m_lightTemplate);
    auto *preview = widget<QLabel>("CertPreview");
    auto *message = widget<QLabel>("FileMessage");
    // The preview fits into 720 x 490 with its proportions kept. For 1754 x 1240 the height
    // decides: 490 x 1754 / 1240 gives 693, so the pixmap is 693 x 490.
    QCOMPARE(preview->pixmap().size(), templateSize.scaled(720, 490, Qt::KeepAspectRatio));
    // The cache key identifies a pixmap's contents. It changes when another pixmap is set, even
    // one of the same size and colour, and stays the same if the label was left alone.
    const qint64 firstPreview = preview->pixmap().cacheKey();
    QCOMPARE(message->text(), "Plantilla seleccionada: " + m_lightTemplate);
    QCOMPARE(status(), "ORVI LIVE V1.0.2025 - Plantilla seleccionada: " + m_lightTemplate);

    chooseTemplate(path, !accepted);

    if (accepted) {
        QVERIFY(m_answerer->boxes().isEmpty());
        // An A4 page lying flat is about 11.69 inches wide, so 1169 pixels come to 100 dots per
        // inch. That is enough to be accepted but brings the extra line about blurred print.
        const QString blurred = size == QSize(1169, 827)
                                    ? QStringLiteral("\nCon 100 ppp en hoja A4 horizontal, los "
                                                     "certificados se imprimirán borrosos.")
                                    : QString();
        QCOMPARE(message->text(), "Plantilla seleccionada: " + path + blurred);
        QCOMPARE(status(), "ORVI LIVE V1.0.2025 - Plantilla seleccionada: " + path);
        QVERIFY(preview->pixmap().cacheKey() != firstPreview);
        const QSize shown = size.isValid() ? size : templateSize;
        QCOMPARE(preview->pixmap().size(), shown.scaled(720, 490, Qt::KeepAspectRatio));
    } else {
        QCOMPARE(m_answerer->boxes().size(), 1);
        checkBox(0, QMessageBox::Critical, QStringLiteral("Error"), refusal);
        QCOMPARE(message->text(), "Plantilla seleccionada: " + m_lightTemplate);
        QCOMPARE(status(), "ORVI LIVE V1.0.2025 - Plantilla seleccionada: " + m_lightTemplate);
        // The same key means that the old preview was not even redrawn. Together with the label
        // and the status bar it shows that the refusal left page 1 unchanged.
        QCOMPARE(preview->pixmap().cacheKey(), firstPreview);
    }

    // Cancelling keeps whatever was accepted last.
    const QString before = message->text();
    m_answerer->expect(ModalAnswerer::cancel());
    click("LoadCertButton");
    QCOMPARE(message->text(), before);
    // No new box may appear: cancelling is not an error. The count is 1 in the refused rows
    // because of the refusal above.
    QCOMPARE(m_answerer->boxes().size(), accepted ? 0 : 1);
}

void TestPipelineWindow::templateChoiceKeptForGeneration()
{
    // Which template generation uses shows in the certificate's background.
    QVERIFY(writeFile(QStringLiteral("lista.csv"), "h\nAna,Ruiz,,,,\n"));
    // At 300 x 200 both sides are under 600, so the template is refused.
    const QString small = m_fixtures.filePath(QStringLiteral("pequena.png"));
    QVERIFY(writeImage(small, QSize(300, 200), Qt::red));

    // The dark template is accepted first. A cancelled dialog and a refused file follow, and
    // neither may displace it by the time the batch runs.
    chooseTemplate(m_darkTemplate);
    m_answerer->expect(ModalAnswerer::cancel());
    click("LoadCertButton");
    m_answerer->expect(ModalAnswerer::chooseFile(small));
    m_answerer->expect(ModalAnswerer::press(QMessageBox::Ok));
    click("LoadCertButton");
    chooseList(m_work->filePath(QStringLiteral("lista.csv")));
    generate();
    QCOMPARE(m_answerer->boxes().size(), 1);
    QImage certificate(QStringLiteral("Certificado_Ana_Ruiz.jpg"));
    QCOMPARE(certificate.size(), templateSize);
    // The pixel lies in a corner, away from the name. The dark background (25, 35, 60) has a grey
    // value of 35 and the light one (245, 240, 225) of 239, so the limits of 70 here and 200 below
    // leave room for JPEG losses.
    QVERIFY(qGray(certificate.pixel(50, 50)) < 70);

    // A later acceptance replaces it once the user says so: the earlier
    // batch is asked about even though this run wrote it.
    click("PaginaCuatroBackPageButton");
    click("PaginaTresBackPageButton");
    chooseTemplate(m_lightTemplate);
    m_answerer->expect(ModalAnswerer::press(QStringLiteral("Reemplazar")));
    generate();
    QCOMPARE(m_answerer->pending(), 0);
    certificate.load(QStringLiteral("Certificado_Ana_Ruiz.jpg"));
    QVERIFY(qGray(certificate.pixel(50, 50)) > 200);
}

void TestPipelineWindow::recipientTable_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<QString>("summary");

    const QString noLines =
        QStringLiteral("0 certificados. La lista no tiene líneas después de los títulos.");
    // Without any bytes there is no header either, so the table has no columns and the summary has
    // no second line about which columns are used.
    QTest::newRow("empty file") << QByteArray() << QStringList{} << QList<QStringList>{} << noLines;
    QTest::newRow("header only") << QByteArray("Nombre,Apellido,Correo\n")
                                 << QStringList{"Nombre", "Apellido", "Correo"}
                                 << QList<QStringList>{}
                                 << noLines + "\nNombre: columnas A + B (Nombre, Apellido). "
                                              "Correo: columna C (Correo).";
    // The three bytes EF BB BF mark UTF-8. Were they kept, the first title would not read "Nombre"
    // and could not be recognised as a name column.
    QTest::newRow("byte-order mark and CR LF")
        << QByteArray("\xEF\xBB\xBFNombre,Apellido\r\nAna,Ruiz\r\n")
        << QStringList{"Nombre", "Apellido"} << QList<QStringList>{{"Ana", "Ruiz"}}
        << "1 certificado. Primer nombre: «Ana Ruiz».\nNombre: columnas A + B (Nombre, "
           "Apellido). Correo: ninguna columna.";
    // The quoted comma stays inside its field. The blank line becomes a row with one empty cell
    // and is counted as empty, not as too short. The other two lines have two and three fields,
    // which makes the "2 líneas con menos de 6 columnas".
    QTest::newRow("quotes, blank line, trailing comma")
        << QByteArray("N,A\n\"Ruiz, Ana\",x\n\nLuis,Paz,\n") << QStringList{"N", "A"}
        << QList<QStringList>{{"Ruiz, Ana", "x"}, {""}, {"Luis", "Paz", ""}}
        << "0 certificados; se omitirán 2 líneas con menos de 6 columnas y 1 línea vacía.\n"
           "Nombre: columna F; si está vacía, columnas A + B (N, A). Correo: ninguna columna.";
    // A line break inside quotes does not end the row; the table shows it as an arrow so that the
    // row stays one line high. Of the four data rows two give certificates, one has an empty name
    // column and one is empty throughout, although it has all six fields.
    QTest::newRow("form export")
        << QByteArray("Marca temporal,Correo,Curso,Fecha,Comentarios,Nombre completo\r\n"
                      "2025/03/01,a@b.mx,\"Excel, nivel 1\",\"1/3/2025, 18:00\",\"Muy bien,\r\n"
                      "gracias\",\"L\xC3\xB3pez Ruiz, Ana\"\r\n"
                      "2025/03/01,c@d.mx,Word,hoy,,\r\n"
                      "2025/03/02,e@f.mx,Word,hoy,,Luis Paz\r\n"
                      ",,,,,\r\n")
        << QStringList{"Marca temporal", "Correo",      "Curso",
                       "Fecha",          "Comentarios", "Nombre completo"}
        << QList<QStringList>{{"2025/03/01", "a@b.mx", "Excel, nivel 1", "1/3/2025, 18:00",
                               QString::fromUtf16(u"Muy bien,\u21B5gracias"), "López Ruiz, Ana"},
                              {"2025/03/01", "c@d.mx", "Word", "hoy", "", ""},
                              {"2025/03/02", "e@f.mx", "Word", "hoy", "", "Luis Paz"},
                              {"", "", "", "", "", ""}}
        // The second line's first columns are a date and an address: never a name.
        << "2 certificados; se omitirán 1 línea sin nombre y 1 línea vacía. Primer nombre: "
           "«López Ruiz, Ana».\nNombre: columna F (Nombre completo). Correo: columna B (Correo).";
    // The separator is recognised from the file. The row ";;;" has just four fields but counts as
    // empty, since emptiness is judged before the number of columns. The last row takes "x" from
    // the second column as its name, which makes two certificates and one name in lower case.
    QTest::newRow("semicolons")
        << QByteArray("a;b;c;d;e;Nombre\r\n;;;;;Ana Ruiz\r\n;;;;;\r\n;;;\r\n;x;;;;\r\n")
        << QStringList{"a", "b", "c", "d", "e", "Nombre"}
        << QList<QStringList>{{"", "", "", "", "", "Ana Ruiz"},
                              {"", "", "", "", "", ""},
                              {"", "", "", ""},
                              {"", "x", "", "", "", ""}}
        << "2 certificados; se omitirán 2 líneas vacías. Primer nombre: «Ana Ruiz».\n"
           "Nombre: columna F (Nombre); si está vacía, columnas A + B (a, b). Correo: ninguna "
           "columna.\n1 nombre en minúsculas: «Corregir mayúsculas» lo escribe con mayúscula "
           "inicial.";
    // Three hundred commas separate 301 fields. The table stops at maxColumns, while the summary
    // still gives the true number.
    QTest::newRow("a line of too many fields")
        << QByteArray("Nombre\n") + QByteArray(300, ',') + "\n"
        << QStringList{"Nombre"}
        << QList<QStringList>{QStringList(RecipientTableModel::maxColumns, QString())}
        << "0 certificados; se omitirá 1 línea vacía.\nLa lista tiene 301 columnas; se "
           "muestran y pueden elegirse las primeras 200.\nNombre: columna A (Nombre). Correo: "
           "ninguna columna.";
    // The byte E9 followed by a space is not valid UTF-8, so the file is read as Windows-1252,
    // where 80 is the euro sign. The letter e after F1 is written as \x65 because a hexadecimal
    // escape runs on through every hexadecimal digit and would otherwise swallow it.
    QTest::newRow("Windows-1252") << QByteArray("Nombre\r\nJos\xE9 N\xFA\xF1\x65z\r\n\x80\r\n")
                                  << QStringList{"Nombre"}
                                  << QList<QStringList>{{"José Núñez"}, {"€"}}
                                  // A header "Nombre" is the name column.
                                  << "2 certificados. Primer nombre: «José Núñez».\nNombre: "
                                     "columna A (Nombre). Correo: ninguna columna.";
    // The length is given because the data contains zero bytes, at which a plain string would end.
    // The bytes are no list at all, yet they must come through as rows without a crash: 89 is the
    // per mille sign in Windows-1252, and the zero bytes remain as characters.
    QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n\x00\x00,\xFF", 12)
                            << QStringList{QString::fromUtf16(u"\u2030PNG")}
                            << QList<QStringList>{{QString(QChar(0x1A))},
                                                  {QString(2, QChar(0)), QString(QChar(0xFF))}}
                            << "0 certificados; se omitirán 2 líneas con menos de 6 columnas.\n"
                               "Nombre: columna F; si está vacía, columnas A + B (\u2030PNG). "
                               "Correo: ninguna columna.";
}

void TestPipelineWindow::recipientTable()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, header);
    QFETCH(QList<QStringList>, rows);
    QFETCH(QString, summary);

    const QString path = m_work->filePath(QStringLiteral("lista.csv"));
    QVERIFY(writeFile(path, bytes));
    chooseList(path);

    const QAbstractItemModel *model = widget<QTableView>("CSVTable")->model();
    QVERIFY(model);
    // The table is as wide as its widest line, which may be a data row and not the header. In the
    // row with quotes the header has two titles but one line has three fields.
    int columns = int(header.size());
    for (const QStringList &row : rows)
        columns = qMax(columns, int(row.size()));
    QCOMPARE(model->columnCount(), columns);
    QCOMPARE(model->rowCount(), rows.size());
    for (int c = 0; c < header.size(); ++c)
        QCOMPARE(model->headerData(c, Qt::Horizontal).toString(), header.at(c));
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < columns; ++c) {
            // Cells past the end of a short row exist in the model and have to read as empty text.
            const QString expected = c < rows.at(r).size() ? rows.at(r).at(c) : QString();
            QCOMPARE(model->index(r, c).data().toString(), expected);
        }
    }
    QCOMPARE(widget<QLabel>("CSVSummary")->text(), summary);
    // The name column choice offers automatic and every column shown.
    auto *choice = widget<QComboBox>("NameColumnChoice");
    // Entry 0 is the automatic choice, so entry n stands for column n counted from 1. For the
    // empty file it is the one entry left.
    QCOMPARE(choice->count(), columns + 1);
    QCOMPARE(choice->currentText(), QStringLiteral("Automática"));
    QCOMPARE(widget<QLabel>("CSVFileMessage")->text(), "Archivo seleccionado: " + path);
    QCOMPARE(status(), "ORVI LIVE V1.0.2025 - Archivo seleccionado: " + path);
}

void TestPipelineWindow::nameColumnChoice()
{
    chooseTemplate(m_lightTemplate);
    const QString list = m_work->filePath(QStringLiteral("lista.csv"));
    // The lines are made so that the two ways of naming disagree. The third column is empty in the
    // second data line, and the third data line has just three fields.
    QVERIFY(writeFile(list, "Nombre;Apellido;Participante;Curso;Fecha;Completo\r\n"
                            "Ana;Ruiz;\"Ruiz, Ana\";Excel;hoy;\r\n"
                            "Luis;Paz;;Word;hoy;Lic. Luis Paz\r\n"
                            "Eva;Sol;Sol Eva\r\n"));
    chooseList(list);
    auto *choice = widget<QComboBox>("NameColumnChoice");
    auto *summary = widget<QLabel>("CSVSummary");
    const QAbstractItemModel *model = widget<QTableView>("CSVTable")->model();
    QCOMPARE(choice->itemText(3), QStringLiteral("3 (C): Participante"));
    QCOMPARE(choice->itemText(6), QStringLiteral("6 (F): Completo"));
    // Nombre and Apellido in A and B, full names in F: the tutorial's layout,
    // whatever else the list has ("Participante").
    QCOMPARE(summary->text().section(u'\n', 0, 0),
             QStringLiteral("2 certificados; se omitirá 1 línea con menos de 6 columnas. Primer "
                            "nombre: «Ana Ruiz»."));
    QCOMPARE(summary->text().section(u'\n', 1, 1),
             QStringLiteral("Nombre: columna F (Completo); si está vacía, columnas A + B "
                            "(Nombre, Apellido). Correo: ninguna columna."));
    // A bold title marks a column that supplies the name. Column F is in use under the automatic
    // choice, and column C is not.
    QVERIFY(model->headerData(5, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());
    QVERIFY(!model->headerData(2, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());

    // With column C chosen, a line just has to reach that column. The short third line now counts,
    // while the second has no name there, so the total stays at two but the people differ.
    choice->setCurrentIndex(3);
    QVERIFY(listSettled());
    QCOMPARE(summary->text().section(u'\n', 0, 1),
             QStringLiteral("2 certificados; se omitirá 1 línea sin nombre. Primer nombre: «Ruiz, "
                            "Ana».\nNombre: columna C (Participante). Correo: ninguna columna."));
    QVERIFY(model->headerData(2, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());
    QVERIFY(!model->headerData(5, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());
    // The cells of the name column are tinted as well as the title, and the tint must leave the
    // column used before.
    QVERIFY(model->index(0, 2).data(Qt::BackgroundRole).isValid());
    QVERIFY(!model->index(0, 5).data(Qt::BackgroundRole).isValid());

    generate();
    // Spaces in a name become underscores in the file name, and the comma is kept.
    QCOMPARE(jpegsIn(QStringLiteral(".")),
             (QStringList{"Certificado_Ruiz,_Ana.jpg", "Certificado_Sol_Eva.jpg"}));

    // The choice holds for the next list while it has that column.
    for (const QString &file : jpegsIn(QStringLiteral(".")))
        QVERIFY(QFile::remove(file));
    const QString second = m_work->filePath(QStringLiteral("segunda.csv"));
    QVERIFY(writeFile(second, "a,b,Nombre\nx,y,Marta Gil\n"));
    click("PaginaCuatroBackPageButton");
    click("PaginaTresBackPageButton");
    chooseList(second);
    // The list was replaced, but the choice stays at column C, which this list also has. Under the
    // automatic choice this three-column list would have to be named some other way.
    QCOMPARE(choice->currentIndex(), 3);
    generate();
    QCOMPARE(jpegsIn(QStringLiteral(".")), QStringList{"Certificado_Marta_Gil.jpg"});

    // A list without that column falls back to automatic.
    QVERIFY(QFile::remove(QStringLiteral("Certificado_Marta_Gil.jpg")));
    const QString narrow = m_work->filePath(QStringLiteral("estrecha.csv"));
    QVERIFY(writeFile(narrow, "a,b\nAna,Ruiz\n"));
    click("PaginaCuatroBackPageButton");
    click("PaginaTresBackPageButton");
    chooseList(narrow);
    QCOMPARE(choice->currentIndex(), 0);
    // Automatic plus the two columns of this list. The entry chosen before no longer exists.
    QCOMPARE(choice->count(), 3);
    QCOMPARE(summary->text().section(u'\n', 0, 0),
             QStringLiteral("0 certificados; se omitirá 1 línea con menos de 6 columnas."));
    // A list that gives nothing does not lead on, and says why.
    QVERIFY(!widget<QPushButton>("PaginaDosNextPageButton")->isEnabled());
    QVERIFY(!widget<QPushButton>("PaginaDosNextPageButton")->toolTip().isEmpty());
    QVERIFY(jpegsIn(QStringLiteral(".")).isEmpty());
}

void TestPipelineWindow::recipientTableReplacedThenUnreadable()
{
    const QString first = m_work->filePath(QStringLiteral("primera.csv"));
    const QString second = m_work->filePath(QStringLiteral("segunda.csv"));
    const QString vanishing = m_work->filePath(QStringLiteral("borrada.csv"));
    QVERIFY(writeFile(first, "A,B\n1,2\n3,4\n"));
    // The header has one title while the data line has six fields. The line still gives a
    // certificate, because its own fields count and not the number of titles.
    QVERIFY(writeFile(second, "Nombre\nAna,Ruiz,,,,\n"));
    QVERIFY(writeFile(vanishing, "X\n"));
    QVERIFY(writeImage(QStringLiteral("plantilla.png"), templateSize, Qt::white));
    chooseTemplate(m_work->filePath(QStringLiteral("plantilla.png")));

    chooseList(first);
    chooseList(second);
    auto *table = widget<QTableView>("CSVTable");
    QCOMPARE(table->model()->rowCount(), 1);
    QCOMPARE(table->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Nombre"));

    // The dialog is answered by hand here, since chooseList() would pick a file that stays. The
    // path is valid when chosen and gone when the program opens it.
    m_answerer->expect(chooseVanishingFile(vanishing));
    click("LoadCSVButton");
    QVERIFY(listSettled());
    // Makes sure the file did vanish, since otherwise the error text below would have some other
    // cause.
    QVERIFY(!QFileInfo::exists(vanishing));
    QCOMPARE(widget<QLabel>("CSVFileMessage")->text(),
             QStringLiteral("Error al abrir el archivo CSV"));
    QCOMPARE(table->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Nombre"));
    // The label beside the button reports the failure, but the status bar and the table still
    // belong to the last list that could be read.
    QCOMPARE(status(), "ORVI LIVE V1.0.2025 - Archivo seleccionado: " + second);

    // Generation uses the list the table still shows.
    generate();
    QCOMPARE(jpegsIn(QStringLiteral(".")), QStringList{"Certificado_Ana_Ruiz.jpg"});
}

void TestPipelineWindow::placementStatus_data()
{
    QTest::addColumn<int>("ruleRow");
    QTest::addColumn<QString>("shown");

    // 750 of the template's 1240 rows: 60.5 %, said in whole percent.
    QTest::newRow("rule line") << 750
                               << QStringLiteral("ORVI LIVE V.1.0.2025 - Línea para el nombre "
                                                 "encontrada en la fila 750 (60 % del alto)");
    // No line: the band, and nothing to tell; no title is claimed either.
    QTest::newRow("plain") << -1 << QString();
}

void TestPipelineWindow::placementStatus()
{
    QFETCH(int, ruleRow);
    QFETCH(QString, shown);

    QImage image(templateSize, QImage::Format_RGB32);
    image.fill(QColor(245, 240, 225));
    if (ruleRow >= 0) {
        QPainter painter(&image);
        // The line is 3 pixels thick and half as wide as the template, starting a quarter in: from
        // column 438, 877 pixels long.
        painter.fillRect(QRect(templateSize.width() / 4, ruleRow, templateSize.width() / 2, 3),
                         Qt::black);
    }
    const QString templateFile = m_work->filePath(QStringLiteral("plantilla.png"));
    QVERIFY(saveTemplate(image, templateFile));
    chooseTemplate(templateFile);
    QVERIFY(writeFile(QStringLiteral("lista.csv"), "Nombre\nAna Ruiz\n"));
    chooseList(m_work->filePath(QStringLiteral("lista.csv")));
    // Set up before the batch runs, because its later messages push this one out of the status
    // bar. Looking at status() afterwards would find just the last of them.
    QSignalSpy statusShown(m_window->statusBar(), &QStatusBar::messageChanged);
    generate();
    QStringList messages;
    for (const QList<QVariant> &message : std::as_const(statusShown))
        messages << message.first().toString();
    // The filter picks out the placement message by its spelling "V.1.0.2025", with a dot after
    // the V; the messages about chosen files write "V1.0.2025". Without a line the filtered list
    // has to be empty, and with one it has to hold the message exactly once.
    QVERIFY2(messages.filter(QStringLiteral("V.1.0.2025")) ==
                 (shown.isEmpty() ? QStringList() : QStringList{shown}),
             qPrintable(messages.join(u'\n')));
}

void TestPipelineWindow::generateNeedsInputs_data()
{
    QTest::addColumn<bool>("withTemplate");
    QTest::addColumn<bool>("withList");

    QTest::newRow("nothing") << false << false;
    QTest::newRow("template only") << true << false;
    QTest::newRow("both") << true << true;
}

void TestPipelineWindow::generateNeedsInputs()
{
    QFETCH(bool, withTemplate);
    QFETCH(bool, withList);

    // "Siguiente" leads on only from a page whose step is done, and says why not.
    auto *toList = widget<QPushButton>("PaginaUnoNextPageButton");
    auto *toGenerate = widget<QPushButton>("PaginaDosNextPageButton");
    if (withTemplate)
        chooseTemplate(m_lightTemplate);
    QCOMPARE(toList->isEnabled(), withTemplate);
    // The tooltip gives the reason a step is blocked, so it is there exactly when the button is
    // disabled.
    QCOMPARE(toList->toolTip().isEmpty(), withTemplate);
    if (!withTemplate) {
        click("PaginaUnoNextPageButton");
        QVERIFY(onPage("PaginaUno"));
        // Page 2 cannot be reached without a template, so the remaining checks do not apply to
        // this row.
        return;
    }
    click("PaginaUnoNextPageButton");
    if (withList) {
        QVERIFY(writeFile(QStringLiteral("lista.csv"), "h\nAna,Ruiz,,,,\n"));
        chooseList(m_work->filePath(QStringLiteral("lista.csv")));
    }
    QCOMPARE(toGenerate->isEnabled(), withList);
    QCOMPARE(toGenerate->toolTip().isEmpty(), withList);
    // Clicked in both remaining rows. Without a list the click must leave page 2 showing.
    click("PaginaDosNextPageButton");
    QCOMPARE(onPage("PaginaTres"), withList);
    // Page 3 leads on to page 4 only once a batch has been written.
    QVERIFY(!widget<QPushButton>("PaginaTresNextPageButton")->isEnabled());
    QVERIFY(m_answerer->boxes().isEmpty());
    QVERIFY(jpegsIn(QStringLiteral(".")).isEmpty());
}

void TestPipelineWindow::generateUnreadableList()
{
    chooseTemplate(m_lightTemplate);
    const QString list = m_work->filePath(QStringLiteral("lista.csv"));
    QVERIFY(writeFile(list, "h\nAna,Ruiz,,,,\n"));
    chooseList(list);
    // Deleted after page 2 has read it, so the table is full and page 2 still leads on. The
    // failure comes up when the batch opens the file again.
    QVERIFY(QFile::remove(list));

    m_answerer->expect(ModalAnswerer::press(QMessageBox::Ok));
    generate();
    QCOMPARE(m_answerer->boxes().size(), 1);
    checkBox(0, QMessageBox::Critical, QStringLiteral("Error"),
             QStringLiteral("No se pudo abrir el archivo CSV."));
    QVERIFY(widget<QWidget>("PaginaCuatro")->isHidden());
    QVERIFY(!widget<QWidget>("PaginaTres")->isHidden());
    QVERIFY(jpegsIn(QStringLiteral(".")).isEmpty());
}

void TestPipelineWindow::generateWithNothingToWrite()
{
    chooseTemplate(m_lightTemplate);
    const QString list = m_work->filePath(QStringLiteral("lista.csv"));
    QVERIFY(writeFile(list, "h\nAna,Ruiz,,,,\n"));
    chooseList(list);
    // Edited after it was chosen: GENERAR reads it again.
    QVERIFY(writeFile(list, "Nombre,Apellido,a,b,c,Completo\nAna,Ruiz,,,\n\n , ,,,,\t\n"));
    // Of the three data lines now in the file the first has five fields, one short of six, the
    // second is blank and the third holds nothing but spaces and a tab, which counts as empty.
    // That gives the numbers in the box below.
    m_answerer->expect(ModalAnswerer::press(QMessageBox::Ok));
    generate();

    // Nothing written: the user is told why and can fix the list on page 3.
    checkBox(0, QMessageBox::Critical, QStringLiteral("Error"),
             QStringLiteral("La lista no tiene ningún destinatario con nombre.\n"
                            "Certificados escritos: 0 de 0.\n"
                            "Líneas sin certificado: 3 (líneas vacías: 2, líneas con menos de 6 "
                            "columnas: 1)."));
    QVERIFY(onPage("PaginaTres"));
    QVERIFY(widget<QPushButton>("GenerateCertsClick")->isEnabled());
    QVERIFY(jpegsIn(QStringLiteral(".")).isEmpty());

    // Page 4 asked directly: nothing to export.
    m_answerer->expect(ModalAnswerer::press(QMessageBox::Ok));
    // The wizard does not open page 4 without certificates, so the export is called on the page
    // itself. Its box comes second in this test, hence the index 1 below.
    widget<ExportPage>("PaginaCuatro")->createZip();
    checkBox(1, QMessageBox::Warning, QStringLiteral("Error"),
             QStringLiteral("No hay certificados generados para guardar."));
}

void TestPipelineWindow::generateAndExport()
{
    chooseTemplate(m_lightTemplate);
    const QString list = m_work->filePath(QStringLiteral("lista.csv"));
    // Six of the nine lines give a certificate. A filled sixth column wins over the first two and
    // is trimmed; a line of five fields, a blank one and one of spaces are left out; slashes in a
    // name become underscores; and a first name may be missing. Two names that differ in accents
    // alone end up with the same file name, so the later one gets "_2".
    QVERIFY(writeFile(list, "Nombre,Apellido,Correo,Curso,Fecha,Nombre completo\r\n"
                            "Jos\xC3\xA9,N\xC3\xBA\xC3\xB1\x65z,a@b,c,d,\r\n"
                            "Ana,Ruiz,a@b,c,d,  Dra. Ana L\xC3\xB3pez \r\n"
                            "Luis,Paz,a@b,c,d\r\n"
                            "\r\n"
                            " , ,,,, \r\n"
                            "Jose,Nunez,,,,\r\n"
                            "Juan,P\xC3\xA9rez,,,,Dr. Juan P\xC3\xA9rez\r\n"
                            "Mar\xC3\xAD\x61/Jos\xC3\xA9,Ortiz\\Gil,,,,\r\n"
                            ",Solo,,,,\r\n"));
    chooseList(list);

    // Written in the order of the list. The folder is read in alphabetical order, so the names are
    // sorted wherever the two are compared.
    const QStringList files{
        "Certificado_Jose_Nunez.jpg",           "Certificado_Dra._Ana_Lopez.jpg",
        "Certificado_Jose_Nunez_2.jpg",         "Certificado_Dr._Juan_Perez.jpg",
        "Certificado_Maria_Jose_Ortiz_Gil.jpg", "Certificado_Solo.jpg"};
    generate();

    QVERIFY(m_answerer->boxes().isEmpty());
    QCOMPARE(jpegsIn(QStringLiteral(".")), sorted(files));
    // The quality of a JPEG is not stored as a number, but the quantisation tables follow from it.
    // Comparing them with those of a reference image shows the quality a file was written with.
    const QList<QList<int>> reduced = JpegProbe::referenceTables(JpegQuality::reduced);
    // Guards the checks below: if both qualities gave the same tables, a match would say nothing
    // about which of them was used.
    QVERIFY(reduced != JpegProbe::referenceTables(90));
    for (const QString &file : files) {
        QImageReader reader(file);
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        QCOMPARE(reader.size(), templateSize);
        QCOMPARE(JpegProbe::quantisationTablesOfFile(file), reduced);
    }
    QVERIFY(!widget<QWidget>("PaginaCuatro")->isHidden());
    QVERIFY(widget<QPushButton>("MailTask")->isChecked());
    QCOMPARE(status(), readyText);
    QCOMPARE(widget<QLabel>("BatchReport")->text(),
             QStringLiteral("Certificados escritos: 6 de 6.\n"
                            "Líneas sin certificado: 3 (líneas vacías: 2, líneas con menos de 6 "
                            "columnas: 1)."));
    QCOMPARE(widget<QLabel>("WorkingFolderText")->text(),
             "Carpeta de los certificados: " + QDir::toNativeSeparators(QDir::currentPath()));

    // The folder button hands the working folder to the desktop.
    UrlRecorder recorder;
    // While the handler is set, file addresses go to the recorder and no file manager opens. The
    // handler keeps a pointer to a local object, so the guard that removes it is declared after
    // the recorder and therefore runs before the recorder is destroyed, even when a check fails in
    // between.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
    auto unsetHandler =
        qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); });
    click("OpenWorkingFolder");
    QCOMPARE(recorder.opened.size(), 1);
    // Compared as canonical paths, because the temporary folder may be reached through a symbolic
    // link.
    QCOMPARE(QFileInfo(recorder.opened.first().toLocalFile()).canonicalFilePath(),
             QFileInfo(m_work->path()).canonicalFilePath());

    // Export into a folder of its own: each certificate once, under its own name.
    const QString out = m_fixtures.filePath(QStringLiteral("salida"));
    QVERIFY(QDir().mkpath(out));
    // Dialogs answered while the template and the list were chosen are skipped, so the comparison
    // covers the export alone.
    const qsizetype dialogsBefore = m_answerer->seen().size();
    startExport(out);
    QCOMPARE(m_answerer->seen().mid(dialogsBefore), (QStringList{"QFileDialog", "QMessageBox"}));
    checkBox(0, QMessageBox::Information, QStringLiteral("Éxito"),
             "Se guardaron 6 imágenes con compresión máxima (JPEG de calidad 50) en:\n" + out);
    QCOMPARE(jpegsIn(out), sorted(files));
    for (const QString &file : files)
        QCOMPARE(JpegProbe::quantisationTablesOfFile(out + u'/' + file), reduced);

    QCOMPARE(widget<QLabel>("SubTitleLabelTxt_5")->text(), QStringLiteral("TAREA FINALIZADA"));
    QVERIFY(widget<QLabel>("MessageSender")->isHidden());
    QVERIFY(!widget<QLabel>("MessageSender_2")->isHidden());
    QVERIFY(widget<QLabel>("cupertinoloader_3")->isHidden());
    // Another export (another folder, or with PDFs) stays one press away.
    QVERIFY(!widget<QPushButton>("ZIPCerts")->isHidden());
    QCOMPARE(status(), QStringLiteral("ORVI LIVE - Imágenes guardadas correctamente"));
    checkTaskButtonsUnchecked();
}

void TestPipelineWindow::reportNamesMissingGlyphs()
{
    // U+E000 is a private-use character: no installed font draws it.
    chooseTemplate(m_lightTemplate);
    const QString list = m_work->filePath(QStringLiteral("lista.csv"));
    // The bytes EE 80 80 are U+E000 in UTF-8, and the second name is made of Chinese characters.
    // Those are expected to be drawn by a fallback font, so the test needs a font that has them.
    QVERIFY(writeFile(list, "a,b,c,d,e,Nombre\n"
                            ",,,,,Ana \xEE\x80\x80 Ruiz\n"
                            ",,,,,\xE7\x8E\x8B\xE5\xB0\x8F\xE6\x98\x8E\n"
                            ",,,,,Luis Paz\n"));
    chooseList(list);
    generate();

    const QString report = widget<QLabel>("BatchReport")->text();
    QVERIFY2(report.endsWith(QStringLiteral("(se imprimen como un cuadro): Ana \uE000 Ruiz.")),
             qPrintable(report));
    QVERIFY(!report.contains(QStringLiteral("Luis")));
    QVERIFY(!report.contains(QStringLiteral("王小明")));

    // A later batch from the same list file, now without such names, says
    // nothing of them.
    QVERIFY(writeFile(list, "a,b,c,d,e,Nombre\n,,,,,Luis Paz\n"));
    click("PaginaCuatroBackPageButton");
    // The remaining name already has a certificate in the folder from the first batch, so the
    // question about replacing comes up and needs an answer.
    m_answerer->expect(ModalAnswerer::press(QStringLiteral("Reemplazar")));
    generate();
    QCOMPARE(widget<QLabel>("BatchReport")->text(),
             QStringLiteral("Certificados escritos: 1 de 1."));
    QVERIFY(!widget<QLabel>("BatchReport")->text().contains(QStringLiteral("cuadro")));
}

void TestPipelineWindow::generateAsksBeforeReplacing_data()
{
    // Holds the exact text of a button. It is used both to press the button and to decide what
    // should have happened.
    QTest::addColumn<QString>("answer");
    QTest::newRow("replace") << "Reemplazar";
    QTest::newRow("new folder") << "Guardar en una carpeta nueva";
    QTest::newRow("cancel") << "Cancelar";
}

// A certificate this run did not write is never replaced without asking.
void TestPipelineWindow::generateAsksBeforeReplacing()
{
    QFETCH(QString, answer);
    // The contents are no image at all. The file's name alone makes it a conflict, and the text
    // shows later whether it was overwritten.
    QVERIFY(writeFile(QStringLiteral("Certificado_Ana_Ruiz.jpg"), "de otro lote"));
    const QString list = m_work->filePath(QStringLiteral("curso.csv"));
    QVERIFY(writeFile(list, "h\nAna,Ruiz,,,,\nLuis,Paz,,,,\n"));
    chooseTemplate(m_lightTemplate);
    chooseList(list);
    m_answerer->expect(ModalAnswerer::press(answer));
    // The question comes before anything is written, and it is the one box of this run whichever
    // answer is given.
    generate();
    QCOMPARE(m_answerer->boxes().size(), 1);
    QCOMPARE(m_answerer->boxes().first().buttons,
             (QStringList{"Reemplazar", "Guardar en una carpeta nueva", "Cancelar"}));
    QVERIFY(m_answerer->boxes().first().text.contains(QStringLiteral("Certificado_Ana_Ruiz.jpg")));

    QFile earlier(QStringLiteral("Certificado_Ana_Ruiz.jpg"));
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    const bool replaced = earlier.readAll() != "de otro lote";
    QCOMPARE(replaced, answer == QStringLiteral("Reemplazar"));
    // The scratch folder starts without subfolders, so any found now was made by the batch.
    const QStringList folders = QDir().entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (answer == QStringLiteral("Guardar en una carpeta nueva")) {
        QCOMPARE(folders.size(), 1);
        // The new folder is named after the list, "curso.csv", followed by a space and more text,
        // so just the beginning is compared.
        QVERIFY(folders.first().startsWith(QStringLiteral("curso ")));
        QCOMPARE(jpegsIn(folders.first()),
                 (QStringList{"Certificado_Ana_Ruiz.jpg", "Certificado_Luis_Paz.jpg"}));
        QVERIFY(widget<QLabel>("WorkingFolderText")->text().contains(folders.first()));
    } else {
        QVERIFY(folders.isEmpty());
    }
    QCOMPARE(onPage("PaginaCuatro"), answer != QStringLiteral("Cancelar"));

    // Written by this run now: a second batch asks all the same, and
    // "Cancelar" leaves the first batch's files as they are.
    if (answer == QStringLiteral("Reemplazar")) {
        // Keeps the bytes and not just the names, since a file rewritten under the same name would
        // otherwise go unnoticed.
        QHash<QString, QByteArray> first;
        for (const QString &file : jpegsIn(QStringLiteral(".")))
            first.insert(file, readFile(file));
        QCOMPARE(first.size(), 2);
        click("PaginaCuatroBackPageButton");
        m_answerer->expect(ModalAnswerer::press(QStringLiteral("Cancelar")));
        generate();
        QCOMPARE(m_answerer->boxes().size(), 2);
        QVERIFY(onPage("PaginaTres"));
        for (auto it = first.cbegin(); it != first.cend(); ++it)
            QCOMPARE(readFile(it.key()), it.value());
    }
}

void TestPipelineWindow::generateRerunOverwrites()
{
    chooseTemplate(m_lightTemplate);
    const QString list = m_work->filePath(QStringLiteral("lista.csv"));
    // Two people of one name: another field tells them apart.
    QVERIFY(writeFile(list, "h\nAna,Ruiz,1,,,\nAna,Ruiz,2,,,\n"));
    chooseList(list);
    generate();
    const QStringList files{"Certificado_Ana_Ruiz.jpg", "Certificado_Ana_Ruiz_2.jpg"};
    QCOMPARE(jpegsIn(QStringLiteral(".")), files);

    // Pressed again after "Volver": the same two files, rewritten once the
    // user says so, though this run wrote them.
    QVERIFY(QFile::remove(files.at(1)));
    click("PaginaCuatroBackPageButton");
    m_answerer->expect(ModalAnswerer::press(QStringLiteral("Reemplazar")));
    // One file was removed beforehand and one is still there. Both must come back under their old
    // names, so the numbering depends on the list and not on which files happen to exist.
    generate();
    QCOMPARE(m_answerer->pending(), 0);
    QCOMPARE(jpegsIn(QStringLiteral(".")), files);

    const QString out = m_fixtures.filePath(QStringLiteral("otra-salida"));
    QVERIFY(QDir().mkpath(out));
    startExport(out);
    // Index 1, because the question about replacing was the first box of this test.
    checkBox(1, QMessageBox::Information, QStringLiteral("Éxito"),
             "Se guardaron 2 imágenes con compresión máxima (JPEG de calidad 50) en:\n" + out);
}

// Closed and started again, the batch comes back from its folder with the
// same report; a certificate deleted by hand is named and written again.
void TestPipelineWindow::reopenedBatch()
{
    chooseTemplate(m_lightTemplate);
    const QString list = m_work->filePath(QStringLiteral("curso.csv"));
    // The sixth column holds addresses here, so its position alone must not make it the name
    // column. The titles of the first two columns supply the names.
    QVERIFY(writeFile(list, "Nombre,Apellido,,,,Correo\nAna,Ruiz,,,,ana@example.org\n"
                            "Luis,Paz,,,,luis@example.org\nEva,Gil,,,,eva@example.org\n"));
    chooseList(list);
    generate();
    QVERIFY(onPage("PaginaCuatro"));
    const QString report = widget<QLabel>("BatchReport")->text();
    QVERIFY(report.startsWith(QStringLiteral("Certificados escritos: 3 de 3.")));
    // Kept to compare with the certificate that is drawn again after reopening.
    const QByteArray luis = readFile(QStringLiteral("Certificado_Luis_Paz.jpg"));

    // A new start of the program; the pages hold nothing of the batch.
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    auto *recent = widget<QPushButton>("RecentBatches");
    QVERIFY(recent->isEnabled());
    QCOMPARE(recent->menu()->actions().size(), 1);
    QVERIFY(recent->menu()->actions().first()->text().startsWith(QStringLiteral("curso")));
    QVERIFY(QFile::remove(QStringLiteral("Certificado_Luis_Paz.jpg")));

    auto *page = m_window->findChild<ExportPage *>();
    // Created before the folder is opened, so that no signal goes unseen. Each wait() below needs
    // a signal that arrives after the call, so the check of the files has to finish in the
    // background.
    QSignalSpy checked(page, &ExportPage::checked);
    m_answerer->expect(ModalAnswerer::chooseFile(QDir::currentPath()));
    click("OpenBatch");
    QVERIFY(onPage("PaginaCuatro"));
    QVERIFY(checked.wait(30000));
    QString text = widget<QLabel>("BatchReport")->text();
    // The report from the first session comes first and unchanged, and what the check found is
    // added after it.
    QVERIFY2(text.startsWith(report), qPrintable(text));
    QVERIFY2(text.contains(
                 QStringLiteral("Ya no están en la carpeta: Certificado_Luis_Paz.jpg (línea 3).")),
             qPrintable(text));
    QVERIFY(widget<QPushButton>("RewriteCertificates")->isVisible());

    click("RewriteCertificates");
    QVERIFY(checked.wait(30000));
    waitForIdle();
    // The bytes must be identical, so the record in the folder has to keep everything that affects
    // the drawing, and encoding has to give the same result every time.
    QCOMPARE(readFile(QStringLiteral("Certificado_Luis_Paz.jpg")), luis);
    QCOMPARE(widget<QLabel>("BatchReport")->text(), report);
    QVERIFY(widget<QPushButton>("RewriteCertificates")->isHidden());
    QCOMPARE(jpegsIn(QStringLiteral(".")),
             (QStringList{"Certificado_Ana_Ruiz.jpg", "Certificado_Eva_Gil.jpg",
                          "Certificado_Luis_Paz.jpg"}));
}

void TestPipelineWindow::reopenRefusesBadRecords_data()
{
    // An empty record means that no file is written, which makes a folder without a batch.
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("why");
    QTest::newRow("no record") << QByteArray() << QStringLiteral("No hay un registro de lote");
    QTest::newRow("cut short") << QByteArray("{\"version\": 1, \"certificates\": [{\"row\"")
                               << QStringLiteral("incompleto o dañado");
    QTest::newRow("newer version") << QByteArray("{\"version\": 2}")
                                   << QStringLiteral("versión más nueva del programa (versión 2)");
    // The file name climbs out of the batch's folder with "..". It has to be refused while the
    // record is read, before it is used as a path.
    QTest::newRow("file outside the folder")
        << QByteArray("{\"version\": 1, \"template\": {}, \"list\": {}, \"certificates\": "
                      "[{\"row\": 2, \"file\": \"../secreto.jpg\"}]}")
        << QStringLiteral("valor no válido en «certificates[0].file»");
}

// A record that cannot be used is said so; nothing is opened or written.
void TestPipelineWindow::reopenRefusesBadRecords()
{
    QFETCH(QByteArray, record);
    QFETCH(QString, why);
    const QString folder = m_work->filePath(QStringLiteral("lote"));
    QVERIFY(QDir().mkpath(folder));
    if (!record.isEmpty())
        QVERIFY(writeFile(folder + QStringLiteral("/Lote.json"), record));
    m_answerer->expect(ModalAnswerer::chooseFile(folder));
    // The box appears while the click on OpenBatch is still being handled, so both answers are
    // queued first and used up by the time click() returns.
    m_answerer->expect(ModalAnswerer::press(QMessageBox::Ok));
    click("OpenBatch");
    QCOMPARE(m_answerer->pending(), 0);
    QVERIFY(onPage("PaginaUno"));
    const ModalAnswerer::Box &box = m_answerer->boxes().last();
    QCOMPARE(box.icon, QMessageBox::Critical);
    QVERIFY2(box.text.contains(why), qPrintable(box.text));
    // The folder holds just what the test put there, so a refused record is neither repaired nor
    // replaced.
    QCOMPARE(QDir(folder).entryList(QDir::Files),
             record.isEmpty() ? QStringList() : QStringList{"Lote.json"});
    // A folder that could not be opened must not be offered among the recent batches.
    QVERIFY(!widget<QPushButton>("RecentBatches")->isEnabled());
}

// Started from a menu, the program runs in the home folder: certificates go
// to ~/BREVANTO instead of lying loose there.
void TestPipelineWindow::menuLaunchWritesIntoBrevantoFolder()
{
    const QByteArray home = qgetenv("HOME");
    // Puts HOME back on every way out, including a failed check, because the variable belongs to
    // the whole process and later tests would inherit it.
    auto restore = qScopeGuard([home] { qputenv("HOME", home); });
    // Making the scratch folder the home folder has the same effect as a start from a menu: the
    // current directory and the home folder are the same.
    qputenv("HOME", QFile::encodeName(QDir::currentPath()));
    const QString brevanto = m_work->filePath(QStringLiteral("BREVANTO"));
    QVERIFY(writeFile(QStringLiteral("lista.csv"), "h\nAna,Ruiz,,,,\n"));
    chooseTemplate(m_lightTemplate);
    chooseList(m_work->filePath(QStringLiteral("lista.csv")));
    click("PaginaDosNextPageButton");
    // Page 3 names the folder before anything is written there, so the user can see where the
    // certificates will go.
    QCOMPARE(widget<QLabel>("CertificateFolderText")->text(),
             QStringLiteral("Carpeta de los certificados: ") + QDir::toNativeSeparators(brevanto));
    generate();
    QCOMPARE(jpegsIn(brevanto), QStringList{"Certificado_Ana_Ruiz.jpg"});
    QVERIFY(QFileInfo::exists(brevanto + QStringLiteral("/Lote.json")));
    QVERIFY(jpegsIn(QStringLiteral(".")).isEmpty());
}

// A copy at another quality is drawn again with the batch's whole design,
// not the name alone.
void TestPipelineWindow::exportRedrawKeepsEveryField()
{
    QVERIFY(writeFile(QStringLiteral("lista.csv"),
                      "Nombre,Apellido,Curso,,,\nAna,Ruiz,Química orgánica,,,\n"));
    chooseTemplate(m_lightTemplate);
    chooseList(m_work->filePath(QStringLiteral("lista.csv")));
    click("PaginaDosNextPageButton");
    CertificateDesign design;
    DesignField name;
    // The boxes do not overlap: vertically they run from 0.30 to 0.40, from 0.50 to 0.58 and from
    // 0.75 to 0.80. A field left out of the copy therefore leaves an empty place that no other
    // field covers.
    name.box = QRectF(0.1, 0.30, 0.8, 0.10);
    DesignField course;
    course.source = DesignField::Source::Column;
    course.columnLabel = QStringLiteral("Curso");
    course.box = QRectF(0.1, 0.50, 0.8, 0.08);
    DesignField folio;
    folio.source = DesignField::Source::Folio;
    folio.box = QRectF(0.1, 0.75, 0.3, 0.05);
    design.fields = {name, course, folio};
    design.folioPattern = QStringLiteral("CERT-{0001}");
    // The design is set on page 3, after the template and the list are in place and just before
    // the batch uses it.
    m_window->findChild<GeneratePage *>()->setDesign(design);
    // The batch is written at the reduced quality. Clearing the box afterwards makes the export
    // ask for another one, so that copying the files is not enough.
    QVERIFY(widget<QCheckBox>("CompressFiles")->isChecked());
    generate();
    QVERIFY(onPage("PaginaCuatro"));

    widget<QCheckBox>("CompressFiles")->setChecked(false);
    const QString out = m_fixtures.filePath(QStringLiteral("alta"));
    QVERIFY(QDir().mkpath(out));
    startExport(out);
    const QByteArray copy = readFile(out + QStringLiteral("/Certificado_Ana_Ruiz.jpg"));
    // The tables of the high quality show that the copy was encoded anew and not taken over from
    // the batch.
    QCOMPARE(JpegProbe::quantisationTables(copy), JpegProbe::referenceTables(JpegQuality::high));

    // The same batch drawn at quality 90 straight away.
    BatchRecord::ReadError error;
    const BatchRecord record = BatchRecord::read(QDir::currentPath(), &error);
    QVERIFY(!error.isError());
    QCOMPARE(record.design, design);
    CertificateBatch::Options options;
    // Fills the options from the record alone, as a reopened batch would. Quality and folder are
    // then changed so that the result can be compared with the exported copy.
    QCOMPARE(CertificateBatch::optionsFrom(record, options), CertificateBatch::Sources::Ready);
    options.jpegQuality = JpegQuality::high;
    options.folder = m_fixtures.filePath(QStringLiteral("directo"));
    QVERIFY(QDir().mkpath(options.folder));
    std::unique_ptr<CertificateJob> job = CertificateBatch::job(options);
    // The spy exists before start(), so a job that ends quickly is still noticed.
    QSignalSpy finished(job.get(), &CertificateJob::finished);
    job->start();
    QVERIFY(finished.wait(30000));
    // Equal bytes cover all three fields at once, since a missing course or folio would change the
    // pixels. They also show that the copy was drawn from the template, because encoding the
    // finished JPEG again would add its losses.
    QCOMPARE(copy, readFile(options.folder + QStringLiteral("/Certificado_Ana_Ruiz.jpg")));
}

// A list with a report block above its header: every screen and file names
// a person by the row page 2's table shows.
void TestPipelineWindow::rowNumbersAgree()
{
    QVERIFY(writeFile(QStringLiteral("lista.csv"), "Reporte de asistencia\nFecha,2026-12-01\n\n"
                                                   "Nombre,Apellido,Curso,,,Correo\n"
                                                   "Ana,Ruiz,A,,,ana@example.org\n"
                                                   "Luis,Paz,A,,,luis@example.org\n"
                                                   "Eva,Gil,A,,,eva@example.org\n"));
    chooseTemplate(m_lightTemplate);
    chooseList(m_work->filePath(QStringLiteral("lista.csv")));
    auto *table = widget<QTableView>("CSVTable");
    QAbstractItemModel *model = table->model();
    // The row is looked up by its contents, so the test does not assume which model row a line of
    // the file has.
    int luis = -1;
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 0).data().toString() == QStringLiteral("Luis"))
            luis = row;
    }
    QVERIFY(luis >= 0);
    const QString shown = model->headerData(luis, Qt::Vertical).toString();
    QCOMPARE(shown, QStringLiteral("6"));
    // Clearing the tick leaves the person out without changing the file. The two others keep their
    // line numbers.
    QVERIFY(model->setData(model->index(luis, 0), Qt::Unchecked, Qt::CheckStateRole));
    generate();
    QVERIFY(onPage("PaginaCuatro"));
    QVERIFY2(widget<QLabel>("BatchReport")
                 ->text()
                 .contains(QStringLiteral("Filas omitidas: Luis Paz (línea %1).").arg(shown)),
             qPrintable(widget<QLabel>("BatchReport")->text()));

    BatchRecord::ReadError error;
    const BatchRecord record = BatchRecord::read(QDir::currentPath(), &error);
    QVERIFY(!error.isError());
    QCOMPARE(record.list.headerRow, 4);
    QCOMPARE(record.skipped.size(), 1);
    // The record stores the same number as the table's margin. The file itself thus agrees with
    // the screen after the program is closed.
    QCOMPARE(record.skipped.first().row, shown.toInt());
    QCOMPARE(record.skipped.first().reason, QStringLiteral("fila omitida"));
    QCOMPARE(record.certificates.size(), 2);
    QCOMPARE(record.certificates.at(0).row, 5);
    QCOMPARE(record.certificates.at(1).row, 7);
    QCOMPARE(record.certificates.at(1).address, QStringLiteral("eva@example.org"));
    QCOMPARE(record.choices.leftOutLines, QSet<qsizetype>{5});
}

void TestPipelineWindow::generateTemplateGone()
{
    const QString templateFile = m_work->filePath(QStringLiteral("plantilla.png"));
    QVERIFY(writeImage(templateFile, templateSize, Qt::white));
    chooseTemplate(templateFile);
    const QString list = m_work->filePath(QStringLiteral("lista.csv"));
    QVERIFY(writeFile(list, "h\nAna,Ruiz,,,,\nLuis,Paz,,,,\n"));
    chooseList(list);

    // Gone, then replaced by a picture too small, then by one cut short:
    // the page-1 refusals, and page 3 stays.
    QVERIFY(QFile::remove(templateFile));
    // The first entry of each pair tells the loop what to put in place of the template. The empty
    // one writes nothing and leaves the file missing, so it has to come first, before the others
    // create it again.
    const QList<std::pair<QByteArray, QString>> replacements{
        {QByteArray(),
         QStringLiteral("No se encuentra la plantilla %1: se movió, se renombró o se borró "
                        "después de elegirla.")
             .arg(QDir::toNativeSeparators(templateFile))},
        {"size", sizeError.arg(2481).arg(599)},
        {"cut", damaged}};
    for (qsizetype i = 0; i < replacements.size(); ++i) {
        const auto &[replacement, refusal] = replacements.at(i);
        if (replacement == "size")
            QVERIFY(writeImage(templateFile, QSize(2481, 599), Qt::white));
        if (replacement == "cut")
            QVERIFY(writeFile(templateFile, truncatedJpeg()));
        m_answerer->expect(ModalAnswerer::press(QMessageBox::Ok));
        // Page 3 stays open after a refusal, so every turn can start the batch again from there.
        // The template is read anew each time, which is why each kind of damage is noticed
        // although page 1 had accepted the file.
        generate();
        checkBox(int(i), QMessageBox::Critical, QStringLiteral("Error"), refusal);
        QVERIFY(onPage("PaginaTres"));
        QVERIFY(jpegsIn(QStringLiteral(".")).isEmpty());
    }
}

void TestPipelineWindow::generateIntoUnwritableFolder_data()
{
    QTest::addColumn<bool>("removed");
    QTest::addColumn<QString>("reason");

    QTest::newRow("removed") << true << "la carpeta ya no existe";
    QTest::newRow("read-only") << false << "la carpeta no permite escribir";
}

void TestPipelineWindow::generateIntoUnwritableFolder()
{
    QFETCH(bool, removed);
    QFETCH(QString, reason);

    chooseTemplate(m_lightTemplate);
    const QString list = m_fixtures.filePath(QStringLiteral("lista-sin-carpeta.csv"));
    QVERIFY(writeFile(list, "h\nAna,Ruiz,,,,\nLuis,Paz,,,,\n"));
    chooseList(list);

    const QString folder = m_work->filePath(QStringLiteral("carpeta"));
    QVERIFY(QDir().mkpath(folder));
    bool mounted = false;
    // Leaves the folder first, because a mounted folder in use cannot be unmounted. Permissions
    // come last, so that they apply to the folder itself and m_work can be deleted afterwards.
    auto restore = qScopeGuard([&] {
        QDir::setCurrent(m_work->path());
        if (mounted)
            QProcess::execute(QStringLiteral("umount"), {folder});
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    if (removed) {
        // The folder is made current and then deleted, so the process stands in a directory that
        // is gone. Unix allows this, and the batch has to find out by itself.
        QVERIFY(QDir::setCurrent(folder));
        QVERIFY(QDir(folder).removeRecursively());
    } else {
        // Permissions do not stop root; a read-only file system does.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        // Still writable after the permissions were taken away means that the test runs as root.
        // It then needs the read-only mount, and skips the row if mounting fails.
        if (QFileInfo(folder).isWritable()) {
            mounted = QProcess::execute(QStringLiteral("mount"),
                                        {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                         QStringLiteral("-o"), QStringLiteral("ro,size=64k"),
                                         QStringLiteral("tmpfs"), folder}) == 0;
            if (!mounted)
                QSKIP("no way to make a folder read-only here");
        }
        QVERIFY(QDir::setCurrent(folder));
    }

    m_answerer->expect(ModalAnswerer::press(QMessageBox::Ok));
    generate();
    QCOMPARE(m_answerer->boxes().size(), 1);
    const ModalAnswerer::Box &box = m_answerer->boxes().first();
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.title, QStringLiteral("Error"));
    QVERIFY2(box.text.startsWith(QStringLiteral("No se pudo guardar ningún certificado en:")),
             qPrintable(box.text));
    // Failures with the same reason are counted together: two lines in the list, both stopped by
    // the folder, give "2 (" and the reason with ": 2".
    QVERIFY2(box.text.contains(QStringLiteral("Certificados que no se pudieron guardar: 2 (") +
                               reason + QStringLiteral(": 2).")),
             qPrintable(box.text));
    QVERIFY(onPage("PaginaTres"));
    QVERIFY(widget<QPushButton>("GenerateCertsClick")->isEnabled());
    // Not even a partial file may remain. In the other row there is no folder left to look into.
    if (!removed)
        QVERIFY(allFilesIn(folder).isEmpty());

    // Page 4 asked directly: nothing to export.
    m_answerer->expect(ModalAnswerer::press(QMessageBox::Ok));
    widget<ExportPage>("PaginaCuatro")->createZip();
    checkBox(1, QMessageBox::Warning, QStringLiteral("Error"),
             QStringLiteral("No hay certificados generados para guardar."));
}

void TestPipelineWindow::progressAndCancel()
{
    // The batch stops handing out lines after the first few until it is
    // cancelled: the cancel surely lands mid-batch, however fast the machine.
    const int held = 12;
    // The held batch needs a window with its own job factory, so the one made by init() is
    // replaced before anything is chosen in it.
    reopenWindow(holdFirstBatch(held));
    chooseTemplate(m_darkTemplate);
    const int lines = 400;
    QVERIFY(writeFile(QStringLiteral("lista.csv"), recipients(lines)));
    chooseList(m_work->filePath(QStringLiteral("lista.csv")));
    click("PaginaDosNextPageButton");
    // Clicked directly, because generate() would wait for the end of a batch that is being held
    // until it is cancelled.
    click("GenerateCertsClick");

    // While it runs: progress in place of the old notice, no second batch.
    auto *bar = widget<QProgressBar>("GenerateProgress");
    QVERIFY(!bar->isHidden());
    QVERIFY(widget<QLabel>("LOG")->isHidden());
    // Waits for the exact state: the total is known and all the lines let through are written.
    // Cancelling earlier would make the number of files depend on timing.
    QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() == lines && bar->value() == held, 30000);
    QVERIFY(!bar->isHidden());
    QVERIFY(!widget<QPushButton>("GenerateCertsClick")->isEnabled());
    QVERIFY(!widget<QPushButton>("ZIPCerts")->isEnabled());
    QVERIFY(widget<QLabel>("GenerateProgressText")
                ->text()
                .contains(QStringLiteral(" de %1 ").arg(lines)));
    click("CancelGenerate");
    waitForIdle();

    // What was written stays, whole, and is what page 4 counts and exports.
    QVERIFY(onPage("PaginaCuatro"));
    const QStringList written = jpegsIn(QStringLiteral("."));
    // Exactly the lines handed out before the cancel. More would mean that it let further lines
    // start, and fewer that it threw finished work away.
    QCOMPARE(written.size(), held);
    QStringList expected = written;
    // The cancelled batch is recorded too, so it can be reopened and continued.
    expected << QStringLiteral("lista.csv") << QStringLiteral("Lote.json");
    QCOMPARE(allFilesIn(QStringLiteral(".")), sorted(expected));
    // A line not started when the cancel came may be missing before one that
    // was already drawing: "Continuar" fills such gaps too.
    for (const QString &file : written) {
        QVERIFY2(QRegularExpression(QStringLiteral("^Certificado_Ana_Ruiz_\\d{3}\\.jpg$"))
                     .match(file)
                     .hasMatch(),
                 qPrintable(file));
        // A cancel must not leave a half-written JPEG behind, so each file is checked down to its
        // end marker.
        QVERIFY(isCompleteCertificate(file));
    }
    QCOMPARE(widget<QLabel>("BatchReport")->text(),
             QStringLiteral("Generación cancelada.\nCertificados escritos: %1 de %2.")
                 .arg(written.size())
                 .arg(lines));

    const QString out = m_fixtures.filePath(QStringLiteral("salida-cancelada"));
    QVERIFY(QDir().mkpath(out));
    startExport(out);
    checkBox(0, QMessageBox::Information, QStringLiteral("Éxito"),
             QStringLiteral(
                 "Se guardaron %1 imágenes con compresión máxima (JPEG de calidad 50) en:\n%2")
                 .arg(written.size())
                 .arg(out));
    QCOMPARE(jpegsIn(out), written);

    // "Continuar" writes only what the cancel left out; page 4 then has the
    // whole list.
    QHash<QString, QDateTime> writtenAt;
    // The times of the first files show later that continuing left them alone. Their contents
    // would not, since drawing them again gives the same bytes.
    for (const QString &file : written)
        writtenAt.insert(file, QFileInfo(file).lastModified());
    click("PaginaCuatroBackPageButton");
    QVERIFY(!widget<QPushButton>("ContinueGenerate")->isHidden());
    click("ContinueGenerate");
    waitForIdle();
    QVERIFY(onPage("PaginaCuatro"));
    QCOMPARE(jpegsIn(QStringLiteral(".")).size(), lines);
    for (const QString &file : written)
        QCOMPARE(QFileInfo(file).lastModified(), writtenAt.value(file));
    // Both places use %1, so one arg() fills them with the same number.
    QCOMPARE(widget<QLabel>("BatchReport")->text(),
             QStringLiteral("Certificados escritos: %1 de %1.").arg(lines));
    QVERIFY(widget<QPushButton>("ContinueGenerate")->isHidden());
    // Back on page 3, "Siguiente" returns to the batch without generating again.
    click("PaginaCuatroBackPageButton");
    click("PaginaTresNextPageButton");
    QVERIFY(onPage("PaginaCuatro"));
    const QString whole = m_fixtures.filePath(QStringLiteral("salida-completa"));
    QVERIFY(QDir().mkpath(whole));
    startExport(whole);
    // The export covers the certificates of both runs, not just those written by the second.
    QCOMPARE(jpegsIn(whole).size(), lines);
}

void TestPipelineWindow::closeDuringBatch()
{
    // Held after a few lines until cancelled: still running while the two
    // boxes below are answered.
    const int held = 12;
    // The batch has to be running still when the window is closed, and holding it makes that
    // certain.
    reopenWindow(holdFirstBatch(held));
    chooseTemplate(m_darkTemplate);
    QVERIFY(writeFile(QStringLiteral("lista.csv"), recipients(400)));
    chooseList(m_work->filePath(QStringLiteral("lista.csv")));
    click("PaginaDosNextPageButton");
    click("GenerateCertsClick");
    auto *bar = widget<QProgressBar>("GenerateProgress");
    QTRY_VERIFY_WITH_TIMEOUT(bar->value() == held, 30000);

    // Declining the close changes nothing; accepting stops the batch, and by
    // the time close() returns every file is whole.
    m_answerer->expect(ModalAnswerer::press(QStringLiteral("Cancelar")));
    // close() returns false when the window refuses. The batch is still held at this point, so its
    // progress bar has to be showing.
    QVERIFY(!m_window->close());
    QVERIFY(!bar->isHidden());
    m_answerer->expect(ModalAnswerer::press(QStringLiteral("Aceptar")));
    QVERIFY(m_window->close());
    const QStringList written = jpegsIn(QStringLiteral("."));
    QCOMPARE(written.size(), held);
    QStringList expected = written;
    // The certificates and the list are all that is expected here, without the Lote.json that a
    // cancel on page 3 leaves.
    expected << QStringLiteral("lista.csv");
    QCOMPARE(allFilesIn(QStringLiteral(".")), sorted(expected));
    // The window has already closed, so a file still being written would be caught here as
    // incomplete.
    for (const QString &file : written)
        QVERIFY2(isCompleteCertificate(file), qPrintable(file));
}

void TestPipelineWindow::exportMissingFolder()
{
    const QString missing = m_fixtures.filePath(QStringLiteral("no-existe"));
    m_answerer->expect(ModalAnswerer::press(QMessageBox::Ok));
    // Called on the page itself, because a folder that does not exist cannot be picked in the
    // dialog. It is refused and not created.
    widget<ExportPage>("PaginaCuatro")->exportTo(missing);
    checkBox(0, QMessageBox::Critical, QStringLiteral("Error"),
             QStringLiteral("La carpeta seleccionada no existe."));
    QVERIFY(!QFileInfo::exists(missing));
    // "Preparando todo..." shows only while an export runs.
    QVERIFY(widget<QLabel>("MessageSender")->isHidden());
    QVERIFY(widget<QLabel>("cupertinoloader_3")->isHidden());
}

void TestPipelineWindow::exportDeletedAndNone()
{
    chooseTemplate(m_darkTemplate);
    const QString list = m_work->filePath(QStringLiteral("lista.csv"));
    QVERIFY(writeFile(list, "h\nAna,Ruiz,,,,\nLuis,Paz,,,,\nEva,Sol,,,,\n"));
    chooseList(list);
    generate();
    QCOMPARE(jpegsIn(QStringLiteral(".")).size(), 3);

    // Every certificate gone: nothing is written and the page stays ready.
    const QStringList files = jpegsIn(QStringLiteral("."));
    for (const QString &file : files)
        QVERIFY(QFile::remove(file));
    const QString out = m_fixtures.filePath(QStringLiteral("salida-vacia"));
    QVERIFY(QDir().mkpath(out));
    startExport(out);
    // The failures are listed in the order of the recipients, not alphabetically, so the last line
    // of the list comes last here although its file name sorts before the second one.
    checkBox(0, QMessageBox::Critical, QStringLiteral("Error"),
             QStringLiteral("No se pudo guardar ninguna imagen.\n\nNo se pudieron guardar:\n"
                            "Certificado_Ana_Ruiz.jpg: el certificado ya no se puede leer\n"
                            "Certificado_Luis_Paz.jpg: el certificado ya no se puede leer\n"
                            "Certificado_Eva_Sol.jpg: el certificado ya no se puede leer"));
    QVERIFY(jpegsIn(out).isEmpty());
    QVERIFY(!widget<QPushButton>("ZIPCerts")->isHidden());
    QVERIFY(widget<QLabel>("MessageSender")->isHidden());
    QVERIFY(widget<QLabel>("cupertinoloader_3")->isHidden());
    QVERIFY(widget<QLabel>("MessageSender_2")->isHidden());
    QVERIFY(widget<QLabel>("SubTitleLabelTxt_5")->text() != QStringLiteral("TAREA FINALIZADA"));
    QCOMPARE(status(),
             QStringLiteral("ORVI LIVE - Exportación incompleta: 0 de 3 imágenes guardadas"));
    checkTaskButtonsUnchecked();

    // Generated again, one of three deleted and another's name taken by a
    // folder: two failures, each with its own reason, and the page stays
    // ready for another try.
    click("PaginaCuatroBackPageButton");
    // Works without an answer about replacing because all the certificates were deleted above.
    generate();
    QVERIFY(QFile::remove(QStringLiteral("Certificado_Luis_Paz.jpg")));
    // A folder with the certificate's name blocks the file, even for root. The reason in the box
    // is the system's own text, so the check expects its messages in English.
    QVERIFY(QDir(out).mkdir(QStringLiteral("Certificado_Eva_Sol.jpg")));
    startExport(out);
    checkBox(1, QMessageBox::Warning, QStringLiteral("Advertencia"),
             "Se guardaron 1 de 3 imágenes con compresión máxima (JPEG de calidad 50) en:\n" + out +
                 "\n\nNo se pudieron guardar:\n"
                 "Certificado_Luis_Paz.jpg: el certificado ya no se puede leer\n"
                 "Certificado_Eva_Sol.jpg: error del sistema (Is a directory)");
    QCOMPARE(jpegsIn(out), (QStringList{"Certificado_Ana_Ruiz.jpg"}));
    QVERIFY(!widget<QPushButton>("ZIPCerts")->isHidden());
    QVERIFY(widget<QPushButton>("ZIPCerts")->isEnabled());
    QVERIFY(widget<QLabel>("MessageSender_2")->isHidden());
    QVERIFY(widget<QLabel>("SubTitleLabelTxt_5")->text() != QStringLiteral("TAREA FINALIZADA"));
    QCOMPARE(status(),
             QStringLiteral("ORVI LIVE - Exportación incompleta: 1 de 3 imágenes guardadas"));

    // With the folder out of the way the same press saves all it can read.
    QVERIFY(QDir(out).rmdir(QStringLiteral("Certificado_Eva_Sol.jpg")));
    startExport(out);
    // The deleted certificate still fails, but the one whose name was blocked now goes through.
    // The first one is saved over its earlier copy without a question.
    checkBox(2, QMessageBox::Warning, QStringLiteral("Advertencia"),
             "Se guardaron 2 de 3 imágenes con compresión máxima (JPEG de calidad 50) en:\n" + out +
                 "\n\nNo se pudieron guardar:\n"
                 "Certificado_Luis_Paz.jpg: el certificado ya no se puede leer");
    QCOMPARE(jpegsIn(out), (QStringList{"Certificado_Ana_Ruiz.jpg", "Certificado_Eva_Sol.jpg"}));
}

void TestPipelineWindow::exportIntoWorkingDirectory()
{
    chooseTemplate(m_darkTemplate);
    const QString list = m_work->filePath(QStringLiteral("lista.csv"));
    QVERIFY(writeFile(list, "h\nAna,Ruiz,,,,\nLuis,Paz,,,,\n"));
    chooseList(list);
    generate();
    const QStringList files = jpegsIn(QStringLiteral("."));
    QCOMPARE(files, (QStringList{"Certificado_Ana_Ruiz.jpg", "Certificado_Luis_Paz.jpg"}));
    // The time and the bytes are noted before exporting into the folder the certificates are
    // already in. There, source and destination are the same file, and careless copying could
    // empty it.
    const QDateTime before = QFileInfo(files.first()).lastModified();
    QFile first(files.first());
    QVERIFY(first.open(QIODevice::ReadOnly));
    const QByteArray firstBytes = first.readAll();
    // Closed now because the same QFile is opened again after the export to read the file afresh.
    first.close();

    // Cancelling the folder dialog changes nothing.
    m_answerer->expect(ModalAnswerer::cancel());
    click("ZIPCerts");
    QVERIFY(m_answerer->boxes().isEmpty());
    QVERIFY(!widget<QPushButton>("ZIPCerts")->isHidden());

    startExport(m_work->path());
    checkBox(0, QMessageBox::Information, QStringLiteral("Éxito"),
             "Se guardaron 2 imágenes con compresión máxima (JPEG de calidad 50) en:\n" +
                 m_work->path());
    QCOMPARE(jpegsIn(QStringLiteral(".")), files);
    // Still as the batch wrote them: left alone, not encoded a second time.
    QCOMPARE(QFileInfo(files.first()).lastModified(), before);
    QVERIFY(first.open(QIODevice::ReadOnly));
    QCOMPARE(first.readAll(), firstBytes);
    QCOMPARE(QImageReader(files.first()).size(), templateSize);
    QCOMPARE(JpegProbe::quantisationTablesOfFile(files.first()),
             JpegProbe::referenceTables(JpegQuality::reduced));
}

void TestPipelineWindow::qualityPreference_data()
{
    QTest::addColumn<bool>("maximizeCompression");
    QTest::addColumn<int>("quality");
    QTest::addColumn<QString>("wording");

    // The qualities are written as plain numbers, not taken from JpegQuality, so a change to those
    // constants shows up here and in the wording.
    QTest::newRow("checked, as by default")
        << true << 50 << "compresión máxima (JPEG de calidad 50)";
    QTest::newRow("unchecked") << false << 90 << "calidad para imprimir (JPEG de calidad 90)";
}

void TestPipelineWindow::qualityPreference()
{
    QFETCH(bool, maximizeCompression);
    QFETCH(int, quality);
    QFETCH(QString, wording);

    auto *box = widget<QCheckBox>("CompressFiles");
    QVERIFY(box->isEnabled());
    QVERIFY(box->isChecked());
    // The box starts out checked because init() removed the stored preference, so one click is
    // enough to clear it.
    if (!maximizeCompression)
        box->click();
    QCOMPARE(box->isChecked(), maximizeCompression);

    // The choice outlives the window.
    m_window.reset();
    // The old window was destroyed first, so the new one can learn the choice from the stored
    // settings alone. The pointer named box belongs to the old window and is not used again.
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QCOMPARE(widget<QCheckBox>("CompressFiles")->isChecked(), maximizeCompression);
    QCOMPARE(QSettings(QStringLiteral("ORVI"), QStringLiteral("BREVANTODemo"))
                 .value(QStringLiteral("maximizeCompression"), true),
             QVariant(maximizeCompression));

    // The certificates carry the 300 dpi of an A4 page of 3508 x 2481.
    chooseTemplate(m_fullTemplate);
    const QString list = m_work->filePath(QStringLiteral("lista.csv"));
    QVERIFY(writeFile(list, "h\nAna,Ruiz,,,,\n"));
    chooseList(list);
    generate();
    const QString out = m_fixtures.filePath(QStringLiteral("calidad"));
    // Both rows export into this folder in m_fixtures, so the copy left by the first is removed.
    // removeRecursively() also succeeds when there is no such folder yet.
    QVERIFY(QDir(out).removeRecursively());
    QVERIFY(QDir().mkpath(out));
    startExport(out);
    checkBox(0, QMessageBox::Information, QStringLiteral("Éxito"),
             QStringLiteral("Se guardaron 1 imágenes con %1 en:\n%2").arg(wording, out));

    const QList<QList<int>> tables = JpegProbe::referenceTables(quality);
    for (const QString &file : {QStringLiteral("Certificado_Ana_Ruiz.jpg"),
                                out + QStringLiteral("/Certificado_Ana_Ruiz.jpg")}) {
        QCOMPARE(JpegProbe::quantisationTablesOfFile(file), tables);
        // Images store dots per metre, and 0.0254 turns that into dots per inch. 300 dpi is stored
        // as 11811, which gives 299.9994, hence the rounding.
        QCOMPARE(qRound(QImage(file).dotsPerMeterX() * 0.0254), 300);
    }
}

void TestPipelineWindow::certificatePreview()
{
    auto *preview = widget<QLabel>("CertGeneratePreview");
    const QImage dark(m_darkTemplate);
    // Draws the certificate directly and scales it the way the label should, so that whole images
    // can be compared. Both sides are converted to RGB32 because images in different formats count
    // as unequal.
    auto expected = [&](const QString &name) {
        CertificateRenderer renderer;
        return renderer.render(dark, name)
            .scaled(preview->contentsRect().size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_RGB32);
    };
    auto shown = [preview] {
        return preview->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    };

    // Nothing to show before there is a template and a recipient.
    QVERIFY(preview->pixmap().isNull());
    const QString first = m_work->filePath(QStringLiteral("primera.csv"));
    // The first data line has five fields and the second is blank, so under automatic naming the
    // preview has to skip both and show the third.
    QVERIFY(writeFile(first, "h\nSin,Nombre,,,\n , ,,,,\nAna,Ruiz,,,,\nLuis,Paz,,,,\n"));
    chooseTemplate(m_darkTemplate);
    QVERIFY(preview->pixmap().isNull());

    chooseList(first);
    QVERIFY(!preview->pixmap().isNull());
    QCOMPARE(shown(), expected(QStringLiteral("Ana Ruiz")));
    // Shows that another name does change the picture at this size, without which the comparison
    // above would prove little.
    QVERIFY(shown() != expected(QStringLiteral("Luis Paz")));

    // Another name column, then another list.
    widget<QComboBox>("NameColumnChoice")->setCurrentIndex(2);
    QVERIFY(listSettled());
    // With column B chosen, the first line no longer needs six fields and supplies "Nombre" as the
    // first name.
    QCOMPARE(shown(), expected(QStringLiteral("Nombre")));
    widget<QComboBox>("NameColumnChoice")->setCurrentIndex(0);
    QVERIFY(listSettled());
    QCOMPARE(shown(), expected(QStringLiteral("Ana Ruiz")));
    const QString second = m_work->filePath(QStringLiteral("segunda.csv"));
    // Just the sixth column is filled, and the name is in Chinese characters, so the preview has
    // to manage with a font other than the one for Latin text.
    QVERIFY(writeFile(second, "h\n,,,,,王小明\n"));
    chooseList(second);
    QCOMPARE(shown(), expected(QStringLiteral("王小明")));

    // A refused template leaves the preview as it was.
    const QString wrong = m_fixtures.filePath(QStringLiteral("estrecha.png"));
    // A height of 590 is just under the minimum of 600.
    QVERIFY(writeImage(wrong, QSize(3300, 590), Qt::white));
    chooseTemplate(wrong, true);
    QCOMPARE(shown(), expected(QStringLiteral("王小明")));

    // A list without a recipient clears it.
    const QString empty = m_work->filePath(QStringLiteral("vacia.csv"));
    QVERIFY(writeFile(empty, "h\n"));
    chooseList(empty);
    QVERIFY(preview->pixmap().isNull());
}

void TestPipelineWindow::exportPdfAndZip()
{
    // Off unless asked for.
    auto *pdfOption = widget<QCheckBox>("ExportPdfOption");
    auto *zipOption = widget<QCheckBox>("ExportZipOption");
    QVERIFY(!pdfOption->isChecked());
    QVERIFY(!zipOption->isChecked());

    chooseTemplate(m_lightTemplate);
    const QString list = m_work->filePath(QStringLiteral("lista.csv"));
    QVERIFY(writeFile(list, "h\nZo\xC3\xAB,\xC3\x98rsted,,,,\nAna,Ruiz,,,,\n"
                            "Jos\xC3\xA9,N\xC3\xBA\xC3\xB1\x65z,,,,\n"));
    chooseList(list);
    generate();
    // Accents are dropped from file names where a letter splits into a base letter and a mark. The
    // letter Ø has no such split in Unicode and stays, so the archive has to hold a name outside
    // ASCII.
    const QStringList certificates{"Certificado_Zoe_Ørsted.jpg", "Certificado_Ana_Ruiz.jpg",
                                   "Certificado_Jose_Nunez.jpg"};
    QCOMPARE(jpegsIn(QStringLiteral(".")), sorted(certificates));

    // Both asked for, and remembered for the next start.
    pdfOption->click();
    zipOption->click();
    QSettings settings(QStringLiteral("ORVI"), QStringLiteral("BREVANTODemo"));
    QCOMPARE(settings.value(QStringLiteral("exportPdf")), QVariant(true));
    QCOMPARE(settings.value(QStringLiteral("exportZip")), QVariant(true));
    {
        // A second window beside the first stands for the next start. It goes away at the end of
        // the block, before the export begins.
        MainWindow next;
        QVERIFY(next.findChild<QCheckBox *>(QStringLiteral("ExportPdfOption"))->isChecked());
        QVERIFY(next.findChild<QCheckBox *>(QStringLiteral("ExportZipOption"))->isChecked());
    }

    const QString out = m_fixtures.filePath(QStringLiteral("salida-zip"));
    QVERIFY(QDir().mkpath(out));
    startExport(out);
    const QString zipName = QDir(out).filePath(QStringLiteral("Certificados.zip"));
    // Hidden files are listed too, so temporary files and loose images or PDFs left beside the
    // archive would be noticed.
    QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("Certificados.zip")});
    QVERIFY(m_answerer->boxes().size() == 1);
    const QString text = m_answerer->boxes().first().text;
    // Just the beginning is compared, because the archive's size follows in the brackets and
    // depends on the encoder.
    QVERIFY2(text.startsWith(
                 "Se guardaron 3 imágenes con compresión máxima (JPEG de calidad 50) en:\n" + out +
                 "\n\nPDF: 3 certificados y Certificados.pdf\nZIP: Certificados.zip ("),
             qPrintable(text));
    QCOMPARE(m_answerer->boxes().first().title, QStringLiteral("Éxito"));
    QCOMPARE(widget<QLabel>("SubTitleLabelTxt_5")->text(), QStringLiteral("TAREA FINALIZADA"));

    // In list order: each certificate and its PDF, then all of them in one.
    auto tool = [](const QString &program, const QStringList &arguments) {
        // Uses outside programs to read the results, so the archive and the PDFs are not judged by
        // the code that wrote them. A program that fails gives empty output, which makes the check
        // after it fail. zipinfo, unzip and pdfinfo have to be installed.
        QProcess process;
        process.start(program, arguments);
        process.waitForFinished(60000);
        return process.exitCode() == 0 ? process.readAllStandardOutput() : QByteArray();
    };
    QStringList entries;
    for (const QString &certificate : certificates) {
        entries << certificate;
        entries << QString(certificate).replace(QStringLiteral(".jpg"), QStringLiteral(".pdf"));
    }
    entries << QStringLiteral("Certificados.pdf");
    // With -1 zipinfo prints names alone, one to a line, in the order they are stored, so the
    // order of the archive is checked as well.
    QCOMPARE(QString::fromUtf8(tool(QStringLiteral("zipinfo"), {QStringLiteral("-1"), zipName}))
                 .split(u'\n', Qt::SkipEmptyParts),
             entries);
    // With -p unzip writes the entry to its output, which allows a comparison of bytes. The images
    // in the archive are the batch's own files, not encoded a second time.
    for (const QString &certificate : certificates)
        QVERIFY2(tool(QStringLiteral("unzip"), {QStringLiteral("-p"), zipName, certificate}) ==
                     readFile(certificate),
                 qPrintable(certificate));
    const QString combined = m_fixtures.filePath(QStringLiteral("Certificados.pdf"));
    QVERIFY(writeFile(combined,
                      tool(QStringLiteral("unzip"),
                           {QStringLiteral("-p"), zipName, QStringLiteral("Certificados.pdf")})));
    const QString info = QString::fromUtf8(tool(QStringLiteral("pdfinfo"), {combined}));
    // One page for each of the three certificates. The multiline option lets ^ and $ match at a
    // single line of the output.
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("^Pages:\\s+3$"),
                                              QRegularExpression::MultilineOption)),
             qPrintable(info));
    // A4 lying flat in points: 297 mm / 25.4 x 72 is about 842, and 210 mm comes to about 595.
    QVERIFY2(info.contains(QStringLiteral("842 x 595 pts")), qPrintable(info));
    // Each certificate's PDF carries its recipient's name as it was written.
    const QString single = m_fixtures.filePath(QStringLiteral("Zoe.pdf"));
    QVERIFY(writeFile(
        single, tool(QStringLiteral("unzip"), {QStringLiteral("-p"), zipName,
                                               QStringLiteral("Certificado_Zoe_Ørsted.pdf")})));
    // The title keeps the accent that the file name lost, so it has to come from the list and not
    // from the name of the file. pdfinfo is told to print UTF-8 because its default could depend
    // on the system.
    QVERIFY(QString::fromUtf8(tool(QStringLiteral("pdfinfo"),
                                   {QStringLiteral("-enc"), QStringLiteral("UTF-8"), single}))
                .contains(QStringLiteral("Title:           Zoë Ørsted\n")));
}

BREVANTO_TEST_MAIN(TestPipelineWindow)

#include "tst_pipelinewindow.moc"
