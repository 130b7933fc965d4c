#include "certificatebatch.h"
#include "certificatedesign.h"
#include "certificaterenderer.h"
#include "designpreview.h"
#include "generatepage.h"
#include "institutionsigning.h"
#include "mainwindow.h"
#include "modalanswerer.h"
#include "testenvironment.h"
#include "testfiles.h"

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QInputDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// A4 landscape at 150 dpi: small enough to draw quickly, a paper the program knows.
const QSize templateSize(1754, 1240);
const QColor paper(240, 235, 220);
const QColor darkPaper(25, 35, 60);

bool isInk(QRgb p, const QColor &background)
{
    return std::max({std::abs(qRed(p) - background.red()), std::abs(qGreen(p) - background.green()),
                     std::abs(qBlue(p) - background.blue())}) > 80;
}

// Where `image` differs from the plain paper by more than JPEG noise does,
// inside `area` (all of it when empty).
QRect inkBounds(const QImage &image, const QColor &background, QRect area = QRect())
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    if (area.isEmpty())
        area = rgb.rect();
    area &= rgb.rect();
    QRect ink;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            if (isInk(line[x], background))
                ink |= QRect(x, y, 1, 1);
        }
    }
    return ink;
}

QRect pixelBox(const QRectF &box, const QSize &size)
{
    return QRectF(box.x() * size.width(), box.y() * size.height(), box.width() * size.width(),
                  box.height() * size.height())
        .toAlignedRect();
}

bool contains(const QRect &outer, const QRect &inner, int slack)
{
    return outer.adjusted(-slack, -slack, slack, slack).contains(inner);
}

// Types `passphrase` into the passphrase box.
ModalAnswerer::Handler typePassphrase(const QString &passphrase)
{
    return [passphrase](QWidget *w) {
        auto *dialog = qobject_cast<QInputDialog *>(w);
        QVERIFY2(dialog && dialog->objectName() == u"PassphraseDialog",
                 "expected the passphrase box");
        QCOMPARE(dialog->textEchoMode(), QLineEdit::Password);
        dialog->setTextValue(passphrase);
        dialog->accept();
    };
}

// A diploma as designers make them, on plain paper: a frame, a logo, a
// title, a line for the name, a paragraph and two signatures.
QImage diploma(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(paper);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = size.width();
    const double h = size.height();
    const QColor ink(27, 42, 74);
    painter.setPen(QPen(QColor(138, 109, 59), h * 0.007));
    painter.drawRect(QRectF(w * 0.025, h * 0.03, w * 0.95, h * 0.94));
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    painter.drawEllipse(QPointF(w * 0.1, h * 0.13), h * 0.06, h * 0.06);
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPixelSize(int(h * 0.06));
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(QRectF(0, h * 0.1, w, h * 0.08), Qt::AlignCenter,
                     QStringLiteral("RECONOCIMIENTO"));
    font.setPixelSize(int(h * 0.025));
    painter.setFont(font);
    painter.drawText(QRectF(0, h * 0.24, w, h * 0.04), Qt::AlignCenter,
                     QStringLiteral("Se otorga el presente a:"));
    painter.setPen(QPen(ink, std::max(2.0, h * 0.002)));
    painter.drawLine(QPointF(w * 0.2, h * 0.47), QPointF(w * 0.8, h * 0.47));
    painter.setPen(QColor(51, 51, 51));
    font.setPixelSize(int(h * 0.021));
    painter.setFont(font);
    painter.drawText(QRectF(w * 0.1, h * 0.53, w * 0.8, h * 0.08), Qt::AlignCenter,
                     QStringLiteral("Por su destacada participación en el Taller de Ciencias "
                                    "2026,\ncelebrado del 1 al 5 de diciembre."));
    painter.setPen(QPen(QColor(51, 51, 51), std::max(2.0, h * 0.0015)));
    for (const double left : {0.14, 0.6}) {
        painter.drawLine(QPointF(w * left, h * 0.81), QPointF(w * (left + 0.26), h * 0.81));
        painter.drawText(QRectF(w * left, h * 0.82, w * 0.26, h * 0.04), Qt::AlignCenter,
                         left < 0.5 ? QStringLiteral("Mtra. Laura Ibáñez")
                                    : QStringLiteral("Dr. Raúl Domínguez"));
    }
    return image;
}

// Ink everywhere: no band of it is free.
QImage speckled(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    quint32 seed = 12345;
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int grey = 120 + int(seed >> 25);
            line[x] = qRgb(grey, grey, grey);
        }
    }
    return image;
}

ModalAnswerer::Handler chooseColor(const QColor &color)
{
    return [color](QWidget *w) {
        auto *dialog = qobject_cast<QColorDialog *>(w);
        QVERIFY2(dialog, "expected a colour dialog");
        dialog->setCurrentColor(color);
        dialog->accept();
    };
}

} // namespace

class TestDesignWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void dragAndKeysMoveTheName();
    void addedFieldsKeptPerTemplate();
    void openDesignFile_data();
    void openDesignFile();
    void showAnotherRecipient();
    void signedCodesFromTheWindow();
    void addedFieldsGoToFreeSpace_data();
    void addedFieldsGoToFreeSpace();
    void longNamesNamedAndShown();

private:
    template <typename T> T *widget(const char *name) const
    {
        T *found = m_window->findChild<T *>(QString::fromLatin1(name));
        if (!found)
            qFatal("no widget %s", name);
        return found;
    }
    void click(const char *button)
    {
        QTest::mouseClick(widget<QPushButton>(button), Qt::LeftButton);
    }
    bool onPage(const char *page) const { return !widget<QWidget>(page)->isHidden(); }
    // Template on page 1, list on page 2, then on to page 3.
    void reachDesign(const QString &templatePath, const QString &list = QString());
    void chooseTemplateAgain(const QString &templatePath);
    void generate();
    void triggerAdd(const QString &text);
    GeneratePage *page() const { return widget<GeneratePage>("PaginaTres"); }
    DesignPreview *preview() const { return widget<DesignPreview>("CertGeneratePreview"); }

    QTemporaryDir m_fixtures;
    QString m_template;
    QString m_templateCopy;
    QString m_darkTemplate;
    QString m_list;
    std::unique_ptr<QTemporaryDir> m_work;
    QString m_previousDir;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<ModalAnswerer> m_answerer;
};

void TestDesignWindow::initTestCase()
{
    QVERIFY(m_fixtures.isValid());
    QImage image(templateSize, QImage::Format_RGB32);
    image.fill(paper);
    m_template = m_fixtures.filePath(QStringLiteral("diseno.png"));
    QVERIFY(saveTemplate(image, m_template));
    // The same picture under another name: its design is the same one.
    m_templateCopy = m_fixtures.filePath(QStringLiteral("copia.png"));
    QVERIFY(QFile::copy(m_template, m_templateCopy));
    image.fill(darkPaper);
    m_darkTemplate = m_fixtures.filePath(QStringLiteral("oscura.png"));
    QVERIFY(saveTemplate(image, m_darkTemplate));
    m_list = m_fixtures.filePath(QStringLiteral("lista.csv"));
    // The columns the program reads: the name is in the first two.
    QVERIFY(writeFile(m_list, "Nombre,Apellido,Correo,Curso,Fecha,Nombre completo\n"
                              "Ana,Ruiz,,Álgebra,,\n"
                              "Maximiliano,de la Fuente Hernández,,Física,,\n"
                              "Luis,Paz,,Química,,\n"));
}

void TestDesignWindow::init()
{
    // Each case starts with no design kept.
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)).removeRecursively();
    m_work = std::make_unique<QTemporaryDir>(m_fixtures.filePath(QStringLiteral("work-XXXXXX")));
    QVERIFY(m_work->isValid());
    m_previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_work->path()));
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_answerer = std::make_unique<ModalAnswerer>();
}

void TestDesignWindow::cleanup()
{
    QCOMPARE(m_answerer->pending(), 0);
    m_answerer.reset();
    m_window.reset();
    QDir::setCurrent(m_previousDir);
    m_work.reset();
}

void TestDesignWindow::reachDesign(const QString &templatePath, const QString &list)
{
    QVERIFY(onPage("PaginaUno"));
    m_answerer->expect(ModalAnswerer::chooseFile(templatePath));
    click("LoadCertButton");
    QTRY_VERIFY(widget<QPushButton>("PaginaUnoNextPageButton")->isEnabled());
    click("PaginaUnoNextPageButton");
    QVERIFY(onPage("PaginaDos"));
    m_answerer->expect(ModalAnswerer::chooseFile(list.isEmpty() ? m_list : list));
    click("LoadCSVButton");
    QTRY_VERIFY(widget<QPushButton>("PaginaDosNextPageButton")->isEnabled());
    click("PaginaDosNextPageButton");
    QVERIFY(onPage("PaginaTres"));
    QVERIFY(!preview()->pixmap().isNull());
}

void TestDesignWindow::chooseTemplateAgain(const QString &templatePath)
{
    click("PaginaTresBackPageButton");
    click("PaginaDosBackPageButton");
    QVERIFY(onPage("PaginaUno"));
    m_answerer->expect(ModalAnswerer::chooseFile(templatePath));
    click("LoadCertButton");
    click("PaginaUnoNextPageButton");
    click("PaginaDosNextPageButton");
    QVERIFY(onPage("PaginaTres"));
}

void TestDesignWindow::generate()
{
    click("GenerateCertsClick");
    QTRY_VERIFY_WITH_TIMEOUT(onPage("PaginaCuatro"), 60000);
}

void TestDesignWindow::triggerAdd(const QString &text)
{
    auto *menu = widget<QMenu>("AddFieldMenu");
    for (QAction *action : menu->actions()) {
        if (action->text() == text) {
            action->trigger();
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no menu entry ") + text));
}

void TestDesignWindow::dragAndKeysMoveTheName()
{
    reachDesign(m_template);
    DesignPreview *view = preview();
    QVERIFY(page()->design().isEmpty());
    QCOMPARE(view->boxes().size(), 1);
    const QRectF before = view->boxes().at(0);
    const QRect image = view->imageRect();
    QVERIFY(!image.isEmpty());

    // Grab the name's box by its middle and drag it left and down.
    const QPoint from = view->boxRect(0).center();
    const QPoint to = from + QPoint(-40, 90);
    QTest::mousePress(view, Qt::LeftButton, {}, from);
    QTest::mouseMove(view, from + QPoint(-20, 45));
    QTest::mouseMove(view, to);
    QTest::mouseRelease(view, Qt::LeftButton, {}, to);

    QCOMPARE(page()->design().fields.size(), 1);
    const DesignField moved = page()->design().fields.at(0);
    QCOMPARE(moved.source, DesignField::Source::Name);
    QVERIFY(qFuzzyCompare(moved.box.x(), before.x() - 40.0 / image.width()));
    QVERIFY(qFuzzyCompare(moved.box.y(), before.y() + 90.0 / image.height()));
    QCOMPARE(moved.box.size(), before.size());

    // Arrow keys: a screen pixel a press, ten with Shift.
    view->setFocus();
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
    const QRectF keyed = page()->design().fields.at(0).box;
    QVERIFY(qFuzzyCompare(keyed.y(), moved.box.y() + 3.0 / image.height()));
    QVERIFY(qFuzzyCompare(keyed.x(), moved.box.x() + 10.0 / image.width()));

    // The preview's ink follows the box.
    auto previewInk = [&] {
        return inkBounds(view->pixmap().toImage(), paper).translated(image.topLeft());
    };
    QTRY_VERIFY(!previewInk().isEmpty() && contains(view->boxRect(0), previewInk(), 2));

    // And so does the certificate's.
    generate();
    const QImage certificate(QStringLiteral("Certificado_Ana_Ruiz.jpg"));
    QCOMPARE(certificate.size(), templateSize);
    const QRect ink = inkBounds(certificate, paper);
    QVERIFY(!ink.isEmpty());
    QVERIFY2(contains(pixelBox(keyed, templateSize), ink, 3),
             qPrintable(QStringLiteral("ink %1,%2 %3x%4")
                            .arg(ink.x())
                            .arg(ink.y())
                            .arg(ink.width())
                            .arg(ink.height())));
    QVERIFY(!ink.intersects(pixelBox(before, templateSize)));
}

void TestDesignWindow::addedFieldsKeptPerTemplate()
{
    reachDesign(m_template);
    triggerAdd(QStringLiteral("Columna «Curso»"));
    triggerAdd(QStringLiteral("Folio"));
    CertificateDesign design = page()->design();
    QCOMPARE(design.fields.size(), 3);
    QCOMPARE(design.fields.at(0).source, DesignField::Source::Name);
    QCOMPARE(design.fields.at(1).source, DesignField::Source::Column);
    QCOMPARE(design.fields.at(1).columnLabel, QStringLiteral("Curso"));
    QCOMPARE(design.fields.at(2).source, DesignField::Source::Folio);
    QCOMPARE(preview()->boxes().size(), 3);
    // The field just added is the one being set.
    QCOMPARE(preview()->selected(), 2);

    const QColor red(0xc0, 0x10, 0x20);
    m_answerer->expect(chooseColor(red));
    click("FieldChooseColor");
    widget<QCheckBox>("FieldBold")->setChecked(true);
    QCOMPARE(page()->design().fields.at(2).color, red);
    QVERIFY(page()->design().fields.at(2).bold);
    // The folio's pattern and first number, as a user types them.
    auto *pattern = widget<QLineEdit>("FolioPattern");
    QVERIFY(pattern->isVisible());
    pattern->setText(QStringLiteral("CERT-2026-{0001}"));
    emit pattern->editingFinished();
    widget<QSpinBox>("FolioStart")->setValue(151);
    design = page()->design();
    QCOMPARE(design.folioPattern, QStringLiteral("CERT-2026-{0001}"));
    QCOMPARE(design.folio(0), QStringLiteral("CERT-2026-0151"));

    const QString saved = m_work->filePath(QStringLiteral("diseño.json"));
    m_answerer->expect(ModalAnswerer::chooseFile(saved));
    click("SaveDesign");
    CertificateDesign::ReadError error;
    QCOMPARE(CertificateDesign::read(saved, &error), design);
    QVERIFY(!error.isError());

    // Each field prints inside its box; the folio in its colour.
    QSignalSpy statusShown(m_window->statusBar(), &QStatusBar::messageChanged);
    generate();
    // The status bar names the design, not a rule line or the band.
    QVERIFY(statusShown.contains(
        {QStringLiteral("ORVI LIVE V.1.0.2025 - Campos colocados según el diseño guardado "
                        "(3 campos)")}));
    const QImage certificate(QStringLiteral("Certificado_Ana_Ruiz.jpg"));
    QList<QRect> boxes;
    for (const DesignField &field : std::as_const(design.fields)) {
        boxes << pixelBox(field.box, templateSize);
        QVERIFY(!inkBounds(certificate, paper, boxes.last()).isEmpty());
    }
    // Everything inked lies in a box: no field strays out of its own.
    const QRect all = inkBounds(certificate, paper);
    QRect strays;
    for (int y = all.top(); y <= all.bottom(); ++y) {
        for (int x = all.left(); x <= all.right(); ++x) {
            const QPoint at(x, y);
            const bool boxed = std::any_of(boxes.cbegin(), boxes.cend(), [at](const QRect &box) {
                return box.adjusted(-3, -3, 3, 3).contains(at);
            });
            if (!boxed && isInk(certificate.pixel(at), paper))
                strays |= QRect(at, QSize(1, 1));
        }
    }
    QVERIFY(strays.isEmpty());
    const QRect folioInk = inkBounds(certificate, paper, boxes.at(2));
    bool reddish = false;
    for (int y = folioInk.top(); y <= folioInk.bottom() && !reddish; ++y) {
        for (int x = folioInk.left(); x <= folioInk.right() && !reddish; ++x) {
            const QColor c = certificate.pixelColor(x, y);
            reddish = c.red() > 150 && c.green() < 80 && c.blue() < 90;
        }
    }
    QVERIFY(reddish);
    // The design file prints on the command line what the window printed:
    // its folios start at 151 too.
    const QString cli = m_work->filePath(QStringLiteral("cli"));
    QProcess run;
    run.start(QStringLiteral(BREVANTO_CLI),
              {QStringLiteral("generate"), QStringLiteral("--template"), m_template,
               QStringLiteral("--list"), m_list, QStringLiteral("--design"), saved,
               QStringLiteral("--out"), cli, QStringLiteral("--quiet")});
    QVERIFY(run.waitForFinished(120000));
    QVERIFY2(run.exitCode() == 0, run.readAllStandardError().constData());
    for (const QString &file : jpegsIn(m_work->path()))
        QVERIFY2(readFile(file) == readFile(QDir(cli).filePath(file)), qPrintable(file));

    // Another template has a design of its own; this one's comes back,
    // under another file name too.
    chooseTemplateAgain(m_darkTemplate);
    QVERIFY(page()->design().isEmpty());
    QCOMPARE(preview()->boxes().size(), 1);
    chooseTemplateAgain(m_templateCopy);
    QCOMPARE(page()->design(), design);
    QCOMPARE(preview()->boxes().size(), 3);
    QTest::mouseClick(preview(), Qt::LeftButton, {}, preview()->boxRect(2).center());
    QCOMPARE(preview()->selected(), 2);
    QCOMPARE(widget<QSpinBox>("FolioStart")->value(), 151);
}

void TestDesignWindow::openDesignFile_data()
{
    QTest::addColumn<QByteArray>("json");
    // Empty: the design is taken.
    QTest::addColumn<QString>("key");

    const QByteArray field = R"({"source": {"column": "Curso"}, "box": [0.1, 0.6, 0.5, 0.1],)"
                             R"( "color": "#1b2a4a", "align": "right", "lines": 2})";
    QTest::newRow("good") << (R"({"version": 1, "fields": [)" + field + "]}") << QString();
    QTest::newRow("box not a number")
        << QByteArray(
               R"({"version": 1, "fields": [{"source": "name", "box": [0.1, "x", 0.5, 0.1]}]})")
        << QStringLiteral("fields[0].box");
    QTest::newRow("bad colour")
        << QByteArray(R"({"version": 1, "fields": [)" + field +
                      R"(, {"source": "date", "box": [0, 0, 0.2, 0.1], "color": "rojo"}]})")
        << QStringLiteral("fields[1].color");
    QTest::newRow("bad alignment")
        << QByteArray(
               R"({"version": 1, "fields": [{"source": "folio", "box": [0, 0, 0.2, 0.1], "align": "justify"}]})")
        << QStringLiteral("fields[0].align");
}

void TestDesignWindow::openDesignFile()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, key);

    reachDesign(m_template);
    const QString file = m_work->filePath(QStringLiteral("abierto.json"));
    QVERIFY(writeFile(file, json));
    m_answerer->expect(ModalAnswerer::chooseFile(file));
    if (!key.isEmpty())
        m_answerer->expect(ModalAnswerer::press(QMessageBox::Ok));
    click("OpenDesign");
    QCOMPARE(m_answerer->pending(), 0);

    if (key.isEmpty()) {
        QVERIFY(m_answerer->boxes().isEmpty());
        CertificateDesign::ReadError error;
        const CertificateDesign expected = CertificateDesign::fromJson(json, &error);
        QCOMPARE(page()->design(), expected);
        QCOMPARE(preview()->boxes().size(), 1);
        QCOMPARE(preview()->boxes().at(0), expected.fields.at(0).box);
        // Opened, it is this template's design from now on.
        chooseTemplateAgain(m_darkTemplate);
        chooseTemplateAgain(m_template);
        QCOMPARE(page()->design(), expected);
        return;
    }
    QCOMPARE(m_answerer->boxes().size(), 1);
    QCOMPARE(m_answerer->boxes().at(0).icon, QMessageBox::Critical);
    QVERIFY2(m_answerer->boxes().at(0).text.contains(QStringLiteral("«%1»").arg(key)),
             qPrintable(m_answerer->boxes().at(0).text));
    // The design in use stays as it was.
    QVERIFY(page()->design().isEmpty());
}

void TestDesignWindow::showAnotherRecipient()
{
    reachDesign(m_template);
    DesignPreview *view = preview();
    const QImage templateImage(m_template);
    auto expected = [&](const QString &name) {
        CertificateRenderer renderer;
        return renderer.render(templateImage, name)
            .scaled(view->contentsRect().size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_RGB32);
    };
    auto shown = [view] { return view->pixmap().toImage().convertToFormat(QImage::Format_RGB32); };

    // The first, the longest, then the rest in list order, and round again.
    const QStringList stops{QStringLiteral("Ana Ruiz"),
                            QStringLiteral("Maximiliano de la Fuente Hernández"),
                            QStringLiteral("Luis Paz"), QStringLiteral("Ana Ruiz")};
    QCOMPARE(shown(), expected(stops.at(0)));
    for (qsizetype i = 1; i < stops.size(); ++i) {
        click("ShowAnother");
        QCOMPARE(shown(), expected(stops.at(i)));
    }
}

// The window makes the institution's key, signs a design's QR and short
// codes with it, and checks a certificate; the command line and the
// exported page agree, and the key is nowhere in the clear.
void TestDesignWindow::signedCodesFromTheWindow()
{
    const QString passphrase = QStringLiteral("frase de prueba ñ 1");
    auto *institution = widget<QLineEdit>("InstitutionName");
    institution->setText(QStringLiteral("Escuela Secundaria Técnica 12"));
    emit institution->editingFinished();
    auto *address = widget<QLineEdit>("VerifyUrl");
    address->setText(QStringLiteral("https://escuela.mx/verificar.html"));
    emit address->editingFinished();

    // Two passphrases that differ make no key.
    m_answerer->expect(typePassphrase(passphrase));
    m_answerer->expect(typePassphrase(QStringLiteral("otra")));
    m_answerer->expect(ModalAnswerer::press(QMessageBox::Ok));
    click("CreateKey");
    QCOMPARE(m_answerer->pending(), 0);
    QVERIFY(!QFileInfo::exists(InstitutionSigning::keyPath()));
    QVERIFY(m_answerer->boxes().last().text.contains(u"no coinciden"));

    m_answerer->expect(typePassphrase(passphrase));
    m_answerer->expect(typePassphrase(passphrase));
    click("CreateKey");
    QCOMPARE(m_answerer->pending(), 0);
    const QString fingerprint = widget<QLabel>("KeyFingerprint")->text();
    QVERIFY2(
        QRegularExpression(QStringLiteral("^Huella de la clave: [0-9a-f]{4}( [0-9a-f]{4}){3}$"))
            .match(fingerprint)
            .hasMatch(),
        qPrintable(fingerprint));
    const QByteArray kept = readFile(InstitutionSigning::keyPath());
    QVERIFY(kept.startsWith("-----BEGIN ENCRYPTED PRIVATE KEY-----"));
    // Its owner's alone: no group or other bit.
    const QFileDevice::Permissions mode = QFile::permissions(InstitutionSigning::keyPath());
    QVERIFY(mode.testFlag(QFileDevice::ReadOwner));
    QCOMPARE(int(mode & 0x0077), 0);

    // The key was opened when made: the batch asks for nothing more.
    reachDesign(m_template);
    triggerAdd(QStringLiteral("Código QR firmado"));
    triggerAdd(QStringLiteral("Código corto de verificación"));
    QVERIFY(page()->design().isSigned());
    QVERIFY(widget<QLabel>("PreviewNotice")->isHidden());
    generate();
    const QStringList certificates = jpegsIn(m_work->path());
    QCOMPARE(certificates.size(), 3);

    const QString publicKey = m_fixtures.filePath(QStringLiteral("publica.pem"));
    m_answerer->expect(ModalAnswerer::chooseFile(publicKey));
    m_answerer->expect(ModalAnswerer::press(QMessageBox::Ok));
    click("ExportPublicKey");
    QCOMPARE(m_answerer->pending(), 0);
    QVERIFY(readFile(publicKey).startsWith("-----BEGIN PUBLIC KEY-----"));

    // The command line, with only the exported public key, finds each
    // certificate valid with its own name.
    QProcess run;
    QStringList arguments{QStringLiteral("verify"), QStringLiteral("--json"),
                          QStringLiteral("--key"), publicKey};
    for (const QString &file : certificates)
        arguments << m_work->filePath(file);
    run.start(QStringLiteral(BREVANTO_CLI), arguments);
    QVERIFY(run.waitForFinished(120000));
    // Read once: the check's message is made even when it passes.
    const QByteArray said = run.readAllStandardOutput();
    QVERIFY2(run.exitCode() == 0, said.constData());
    QStringList names;
    for (const QByteArray &line : said.split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject outcome = QJsonDocument::fromJson(line).object();
        QCOMPARE(outcome.value(QStringLiteral("institution")).toString(), institution->text());
        names << outcome.value(QStringLiteral("name")).toString();
    }
    names.sort();
    QCOMPARE(names, QStringList({QStringLiteral("Ana Ruiz"), QStringLiteral("Luis Paz"),
                                 QStringLiteral("Maximiliano de la Fuente Hernández")}));

    // "Verificar un certificado..." shows the verdict beside the picture.
    const QString luis = m_work->filePath(QStringLiteral("Certificado_Luis_Paz.jpg"));
    QVERIFY(QFileInfo::exists(luis));
    QString verdict;
    bool pictured = false;
    m_answerer->expect(ModalAnswerer::chooseFile(luis));
    m_answerer->expect([&](QWidget *w) {
        QCOMPARE(w->objectName(), QStringLiteral("VerifyDialog"));
        verdict = w->findChild<QLabel *>(QStringLiteral("VerifyResult"))->text();
        pictured = w->findChild<QLabel *>(QStringLiteral("VerifiedCertificate")) != nullptr;
        qobject_cast<QDialog *>(w)->reject();
    });
    click("VerifyCertificate");
    QCOMPARE(m_answerer->pending(), 0);
    QVERIFY(pictured);
    QVERIFY2(verdict.contains(u"Certificado válido") && verdict.contains(u"Luis Paz"),
             qPrintable(verdict));

    // The page carries the key by its id.
    const QString pagePath = m_fixtures.filePath(QStringLiteral("verificar.html"));
    m_answerer->expect(ModalAnswerer::chooseFile(pagePath));
    m_answerer->expect(ModalAnswerer::press(QMessageBox::Ok));
    click("ExportVerifyPage");
    QCOMPARE(m_answerer->pending(), 0);
    const QByteArray html = readFile(pagePath);
    const QByteArray keyId =
        QByteArray::fromBase64(readFile(publicKey).split('\n').mid(1, 1).value(0)).right(32);
    QVERIFY(!keyId.isEmpty());
    QVERIFY(html.contains(keyId.toBase64()));

    // A later run asks for the passphrase once, and a wrong one signs nothing.
    m_window = std::make_unique<MainWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QCOMPARE(widget<QLabel>("KeyFingerprint")->text(), fingerprint);
    reachDesign(m_template);
    QVERIFY(page()->design().isSigned());
    m_answerer->expect(typePassphrase(QStringLiteral("no es la frase")));
    m_answerer->expect(ModalAnswerer::press(QMessageBox::Ok));
    click("GenerateCertsClick");
    QCOMPARE(m_answerer->pending(), 0);
    QVERIFY(m_answerer->boxes().last().text.contains(u"frase de paso"));
    QVERIFY(onPage("PaginaTres"));

    // A QR box too small to read is said over the preview, and refused.
    const QString tiny = m_work->filePath(QStringLiteral("diminuto.json"));
    QVERIFY(writeFile(tiny, R"({"version": 1, "fields": [{"source": "name", )"
                            R"("box": [0.1, 0.4, 0.8, 0.1]}, {"source": "qr", )"
                            R"("box": [0.9, 0.85, 0.04, 0.05]}]})"));
    m_answerer->expect(ModalAnswerer::chooseFile(tiny));
    click("OpenDesign");
    QCOMPARE(m_answerer->pending(), 0);
    QTRY_VERIFY(!widget<QLabel>("PreviewNotice")->isHidden());
    m_answerer->expect(typePassphrase(passphrase));
    m_answerer->expect(ModalAnswerer::press(QMessageBox::Ok));
    click("GenerateCertsClick");
    QCOMPARE(m_answerer->pending(), 0);
    QVERIFY2(m_answerer->boxes().last().text.contains(u"demasiado pequeño"),
             qPrintable(m_answerer->boxes().last().text));
    QVERIFY(onPage("PaginaTres"));

    // Nothing under the test's home holds a private key in the clear.
    QDirIterator files(TestEnvironment::root(), QDir::Files | QDir::Hidden,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        const QByteArray bytes = readFile(file);
        QVERIFY2(!bytes.contains("BEGIN PRIVATE KEY"), qPrintable(file));
        if (bytes.contains("ENCRYPTED PRIVATE KEY"))
            QCOMPARE(file, InstitutionSigning::keyPath());
    }
}

void TestDesignWindow::addedFieldsGoToFreeSpace_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<bool>("room");
    QTest::newRow("A4 landscape diploma") << diploma(templateSize) << true;
    QTest::newRow("A4 portrait diploma") << diploma(templateSize.transposed()) << true;
    QTest::newRow("no free band") << speckled(templateSize) << false;
}

// "Agregar campo" puts each new field where the template has nothing
// printed; where it has no such room, the box that covers the template is
// outlined in red and said.
void TestDesignWindow::addedFieldsGoToFreeSpace()
{
    QFETCH(QImage, image);
    QFETCH(bool, room);
    const QString file = m_work->filePath(QStringLiteral("diploma.png"));
    QVERIFY(saveTemplate(image, file));
    reachDesign(file);
    triggerAdd(QStringLiteral("Columna «Curso»"));
    triggerAdd(QStringLiteral("Folio"));
    triggerAdd(QStringLiteral("Fecha de hoy"));
    const CertificateDesign design = page()->design();
    QCOMPARE(design.fields.size(), 4);
    const QImage read(file);
    const QRectF name = design.fields.at(0).box;
    auto *notice = widget<QLabel>("PreviewNotice");
    if (!room) {
        QVERIFY(!preview()->covering().isEmpty());
        QVERIFY(!notice->isHidden());
        QVERIFY2(notice->text().contains(u"El campo tapa parte de la plantilla"),
                 qPrintable(notice->text()));
        return;
    }
    QVERIFY2(preview()->covering().isEmpty(),
             qPrintable(QString::number(preview()->covering().value(0))));
    QVERIFY(notice->isHidden());
    for (qsizetype i = 1; i < design.fields.size(); ++i) {
        const QRectF box = design.fields.at(i).box;
        const QRect pixels = pixelBox(box, read.size());
        QVERIFY2(inkBounds(read, paper, pixels).isEmpty(), qPrintable(QString::number(i)));
        // As wide as the name's box, and clear of the other boxes.
        QCOMPARE(box.left(), name.left());
        QCOMPARE(box.width(), name.width());
        for (qsizetype j = 0; j < i; ++j)
            QVERIFY(!box.intersects(design.fields.at(j).box));
    }
    // The first one right under the name.
    QVERIFY(design.fields.at(1).box.top() > name.bottom());
}

BREVANTO_TEST_MAIN(TestDesignWindow)

// A long name breaks in two in the preview as in the batch; one that cannot
// is named on the page and shown by "Ver"; "Dos líneas si no cabe", on for
// the name, changes the preview at once.
void TestDesignWindow::longNamesNamedAndShown()
{
    const QString list = m_fixtures.filePath(QStringLiteral("largos.csv"));
    const QString unbreakable = QString(50, u'W') + QStringLiteral(" Paz");
    QVERIFY(writeFile(list, QStringLiteral("Nombre,Apellido,Correo,Curso,Fecha,Nombre completo\n"
                                           "Ana,Ruiz,,,,\n"
                                           "Maximiliano Bartolomé,Hernández de la Torre Villanueva "
                                           "Montenegro Ruiz de Alarcón y Castillo,,,,\n"
                                           "%1,Paz,,,,\n"
                                           "Luis,Paz,,,,\n"
                                           "Eva,Sol,,,,\n"
                                           "Raúl,Gil,,,,\n")
                                .arg(QString(50, u'W'))
                                .toUtf8()));
    reachDesign(m_template, list);
    DesignPreview *view = preview();
    auto shown = [view] { return view->pixmap().toImage().convertToFormat(QImage::Format_RGB32); };

    // What the batch draws for this list.
    CertificateBatch::Options options;
    options.templateImage = QImage(m_template);
    options.list = std::make_shared<const RecipientList::Table>(
        RecipientList::parse(QString::fromUtf8(readFile(list))));
    options.choices.nameColumns = {0, 1};
    CertificateBatch batch(options);
    batch.prepare();
    auto expected = [&](const QString &name) {
        CertificateRenderer renderer;
        return renderer.render(options.templateImage, batch.placement(), {name})
            .scaled(view->contentsRect().size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_RGB32);
    };

    auto *twoLines = widget<QCheckBox>("FieldTwoLines");
    QVERIFY(twoLines->isChecked());
    auto *named = widget<QLabel>("PoorFitsText");
    QVERIFY(named->isVisible());
    QCOMPARE(named->toolTip(), QStringLiteral("No caben bien: ") + unbreakable);
    QVERIFY(named->text().startsWith(QStringLiteral("No caben bien: ")));
    click("ShowPoorFit");
    QCOMPARE(shown(), expected(unbreakable));

    // The longest name, on two lines, and on one once unticked; then, in the
    // name's own box, on two again.
    const QString longest = QStringLiteral("Maximiliano Bartolomé Hernández de la Torre Villanueva "
                                           "Montenegro Ruiz de Alarcón y Castillo");
    for (int i = 0; i < 5; ++i)
        click("ShowAnother");
    QCOMPARE(shown(), expected(longest));
    const QImage broken = shown();
    twoLines->click();
    QTRY_VERIFY(shown() != broken);
    const QImage oneLine = shown();
    twoLines->click();
    QTRY_VERIFY(shown() != oneLine);
}

#include "tst_designwindow.moc"
