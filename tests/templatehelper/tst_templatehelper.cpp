#include "buttonpulse.h"
#include "templatehelper.h"
#include "ui_templatehelper.h"

#include "modalanswerer.h"
#include "testenvironment.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMetaMethod>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString ResourcePath = QStringLiteral(":/downloadable/PlantillaCert.psd");
const QString FailedSaveText =
    QStringLiteral("No se pudo guardar el archivo en la ubicación seleccionada.");

QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The colour in a pulse style sheet, or an empty string when the sheet is not
// the pulse template with one #rrggbb colour in it.
QString pulseColour(const QString &sheet)
{
    static const QRegularExpression pattern = [] {
        const QStringList around =
            QString::fromLatin1(PulseStyleTemplate).split(QStringLiteral("%1"));
        QStringList escaped;
        for (const QString &part : around)
            escaped << QRegularExpression::escape(part);
        return QRegularExpression(
            QRegularExpression::anchoredPattern(escaped.join(QStringLiteral("(#[0-9a-f]{6})"))));
    }();
    const QRegularExpressionMatch match = pattern.match(sheet);
    return match.hasMatch() ? match.captured(1) : QString();
}

// Checks that `name` is a shade on the way between white and light grey.
void verifyPulseShade(const QString &name)
{
    QVERIFY2(!name.isEmpty(), "the style sheet is not the pulse template");
    const QColor colour(name);
    QVERIFY2(colour.red() == colour.green() && colour.green() == colour.blue(), qPrintable(name));
    QVERIFY2(colour.red() >= 0xc0 && colour.red() <= 0xff, qPrintable(name));
}

// Selector -> sorted "property: value" declarations, blanks normalised.
QMap<QString, QStringList> styleRules(const QString &sheet)
{
    QMap<QString, QStringList> rules;
    for (const QString &block : sheet.split(QLatin1Char('}'), Qt::SkipEmptyParts)) {
        const qsizetype brace = block.indexOf(QLatin1Char('{'));
        if (brace < 0)
            continue;
        QString selector = block.left(brace).simplified();
        selector.remove(QLatin1Char(' '));
        QStringList declarations;
        for (const QString &declaration : block.mid(brace + 1).split(QLatin1Char(';'))) {
            const QStringList parts = declaration.split(QLatin1Char(':'));
            if (parts.size() == 2)
                declarations << parts[0].simplified() + QStringLiteral(": ") +
                                    parts[1].simplified();
        }
        declarations.sort();
        rules.insert(selector, declarations);
    }
    return rules;
}

// Chooses `path` in the save dialog, also inside a folder that does not exist,
// and accepts it once the handler has returned, so that the dialog's own
// overwrite question can be answered by the next handler.
ModalAnswerer::Handler saveAs(const QString &path)
{
    return [path](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        QVERIFY2(dialog, "expected a file dialog");
        // The dialog only enters existing folders; the rest is typed as a name.
        QString folder = QFileInfo(path).absolutePath();
        while (!QFileInfo(folder).isDir())
            folder = QFileInfo(folder).absolutePath();
        dialog->setDirectory(folder);
        // selectFile() leaves the name field alone while it has the focus.
        if (QWidget *focus = dialog->focusWidget())
            focus->clearFocus();
        dialog->selectFile(QDir(folder).relativeFilePath(path));
        if (dialog->selectedFiles() != QStringList{path}) {
            dialog->reject();
            QFAIL(qPrintable(QStringLiteral("the dialog did not take ") + path));
        }
        QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
    };
}

// Presses Ok; a box without it is closed anyway so the test cannot hang.
ModalAnswerer::Handler pressOk()
{
    return [](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        QVERIFY2(box, "expected a message box");
        if (QAbstractButton *ok = box->button(QMessageBox::Ok)) {
            ok->click();
            return;
        }
        box->done(0);
        QFAIL("the box has no Ok button");
    };
}

} // namespace

class TemplateHelperTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void classShape();
    void widgetTree_data();
    void widgetTree();
    void properties_data();
    void properties();
    void pictures();
    void formButtonSheet();

    void pulseSetUp();
    void pulseCycles();
    void pulseRestyles_data();
    void pulseRestyles();
    void pulseOnAnyButton();

    void proposesHomeFolder();
    void save_data();
    void save();
    void failedSave_data();
    void failedSave();

    void closeReleasesWindowAndPulse();

private:
    QPushButton *downloadButton() const
    {
        return helper->findChild<QPushButton *>(QStringLiteral("DownloadTemplate"));
    }
    QPropertyAnimation *pulse() const { return helper->findChild<QPropertyAnimation *>(); }
    void clickDownload() { QTest::mouseClick(downloadButton(), Qt::LeftButton); }
    bool helperStillOpen();

    // Stands for the main window, which must outlive a helper window.
    QMainWindow mainWindow;
    QPointer<TemplateHelper> helper;
};

void TemplateHelperTest::initTestCase()
{
    QVERIFY2(QDir::homePath().startsWith(TestEnvironment::root()), "home is not isolated");
    QVERIFY(readAll(ResourcePath).startsWith("8BPS"));
    mainWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
}

void TemplateHelperTest::init()
{
    helper = new TemplateHelper;
    helper->show();
    QVERIFY(QTest::qWaitForWindowExposed(helper));
}

void TemplateHelperTest::cleanup()
{
    delete helper;
    QFile::remove(QDir::homePath() + QStringLiteral("/PlantillaCert.psd"));
}

bool TemplateHelperTest::helperStillOpen()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return helper && helper->isVisible();
}

void TemplateHelperTest::classShape()
{
    const QMetaObject *meta = helper->metaObject();
    QCOMPARE(meta->className(), "TemplateHelper");
    QCOMPARE(meta->superClass(), &QMainWindow::staticMetaObject);
    QCOMPARE(meta->methodCount() - meta->methodOffset(), 1);
    const QMetaMethod slot = meta->method(meta->methodOffset());
    QCOMPARE(slot.methodSignature(), QByteArray("downloadFile()"));
    QCOMPARE(slot.methodType(), QMetaMethod::Slot);
    QCOMPARE(slot.access(), QMetaMethod::Private);
    QCOMPARE(slot.returnType(), int(QMetaType::Void));

    QVERIFY(helper->isWindow());
    QVERIFY(!helper->parent());
}

void TemplateHelperTest::widgetTree_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("className");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QRect>("geometry");

    QTest::newRow("centralwidget")
        << "centralwidget" << QByteArray("QWidget") << "TemplateHelper" << QRect(0, 0, 1200, 700);
    QTest::newRow("groupBox") << "groupBox" << QByteArray("QGroupBox") << "centralwidget"
                              << QRect(10, 10, 1180, 640);
    QTest::newRow("label") << "label" << QByteArray("QLabel") << "groupBox"
                           << QRect(135, 30, 910, 600);
    QTest::newRow("DownloadTemplate") << "DownloadTemplate" << QByteArray("QPushButton")
                                      << "centralwidget" << QRect(970, 660, 220, 30);
}

void TemplateHelperTest::widgetTree()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, className);
    QFETCH(QString, parentName);
    QFETCH(QRect, geometry);

    QCOMPARE(helper->findChildren<QWidget *>(name).size(), 1);
    QWidget *widget = helper->findChild<QWidget *>(name);
    QCOMPARE(QByteArray(widget->metaObject()->className()), className);
    QVERIFY(widget->parentWidget());
    QCOMPARE(widget->parentWidget()->objectName(), parentName);
    QCOMPARE(widget->geometry(), geometry);
    if (name == QLatin1String("centralwidget"))
        QCOMPARE(helper->centralWidget(), widget);
}

void TemplateHelperTest::properties_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("expected");

    const QString window = QStringLiteral("TemplateHelper");
    const QVariant fixed = QSize(1200, 700);
    const QVariant panelSheet = QStringLiteral("background-color: #F4F4F4;\ncolor: black;");

    QTest::newRow("window size") << window << QByteArray("size") << fixed;
    QTest::newRow("window minimumSize") << window << QByteArray("minimumSize") << fixed;
    QTest::newRow("window maximumSize") << window << QByteArray("maximumSize") << fixed;
    QTest::newRow("window sizeIncrement") << window << QByteArray("sizeIncrement") << fixed;
    QTest::newRow("window baseSize") << window << QByteArray("baseSize") << fixed;
    QTest::newRow("window title")
        << window << QByteArray("windowTitle")
        << QVariant(
               QStringLiteral("ORVI BREVANTO - V1.0.2025 - Plantilla de ejemplo (Descargable)"));
    QTest::newRow("window styleSheet") << window << QByteArray("styleSheet") << panelSheet;
    QTest::newRow("groupBox title")
        << "groupBox" << QByteArray("title")
        << QVariant(QStringLiteral(
               "EJEMPLO DE COMO DEBE TENER SU PLANTILLA LISTA - EN CASO DE NO TENER UNA, PUEDE "
               "DESCARGAR EL EDITABLE DE ESTE EJEMPLAR EN FORMATO PHOTOSHOP CS6 (.PSD)"));
    QTest::newRow("groupBox styleSheet") << "groupBox" << QByteArray("styleSheet") << panelSheet;
    QTest::newRow("groupBox flat") << "groupBox" << QByteArray("flat") << QVariant(true);
    QTest::newRow("groupBox checkable") << "groupBox" << QByteArray("checkable") << QVariant(false);
    QTest::newRow("label text") << "label" << QByteArray("text") << QVariant(QString());
    QTest::newRow("label scaledContents")
        << "label" << QByteArray("scaledContents") << QVariant(true);
    QTest::newRow("DownloadTemplate text") << "DownloadTemplate" << QByteArray("text")
                                           << QVariant(QStringLiteral("  DESCARGAR PLANTILLA"));
    QTest::newRow("DownloadTemplate focusPolicy")
        << "DownloadTemplate" << QByteArray("focusPolicy") << QVariant::fromValue(Qt::NoFocus);
}

void TemplateHelperTest::properties()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, property);
    QFETCH(QVariant, expected);

    QObject *object =
        name == helper->objectName() ? helper.data() : helper->findChild<QObject *>(name);
    QVERIFY(object);
    QCOMPARE(object->property(property.constData()), expected);
}

void TemplateHelperTest::pictures()
{
    auto *groupBox = helper->findChild<QGroupBox *>(QStringLiteral("groupBox"));
    QCOMPARE(groupBox->font().pointSize(), 10);
    QCOMPARE(groupBox->font().family(), QApplication::font().family());

    // The example keeps its own pixels; the label only stretches it.
    const QImage example(QStringLiteral(":/Imageres/template.jpg"));
    QVERIFY(!example.isNull());
    const QPixmap shown = helper->findChild<QLabel *>(QStringLiteral("label"))->pixmap();
    QCOMPARE(shown.size(), example.size());

    const QImage icon(QStringLiteral(":/Imageres/download.png"));
    QVERIFY(!icon.isNull());
    const QIcon buttonIcon = downloadButton()->icon();
    QCOMPARE(buttonIcon.availableSizes(), QList<QSize>{icon.size()});
    const auto format = QImage::Format_ARGB32_Premultiplied;
    QCOMPARE(buttonIcon.pixmap(icon.size()).toImage().convertToFormat(format),
             icon.convertToFormat(format));

    // Fixed size: a request to resize is ignored.
    helper->resize(800, 500);
    QCOMPARE(helper->size(), QSize(1200, 700));
    helper->resize(1600, 900);
    QCOMPARE(helper->size(), QSize(1200, 700));
}

void TemplateHelperTest::formButtonSheet()
{
    QMainWindow window;
    Ui::TemplateHelper form;
    form.setupUi(&window);

    const QMap<QString, QStringList> expected{
        {QStringLiteral("QPushButton"),
         {QStringLiteral("background-color: transparent"), QStringLiteral("border-radius: 8px"),
          QStringLiteral("border: 1px solid #565656"), QStringLiteral("color: black"),
          QStringLiteral("text-align: center")}},
        {QStringLiteral("QPushButton:hover"),
         {QStringLiteral("background-color: #cecece"), QStringLiteral("border-radius: 5px")}},
        {QStringLiteral("QPushButton:pressed,QPushButton:checked"),
         {QStringLiteral("background-color: #bfbfbf"), QStringLiteral("border-radius: 5px"),
          QStringLiteral("color: black")}},
    };
    QCOMPARE(styleRules(form.DownloadTemplate->styleSheet()), expected);
    QCOMPARE(window.objectName(), QStringLiteral("TemplateHelper"));
}

void TemplateHelperTest::pulseSetUp()
{
    QPropertyAnimation *animation = pulse();
    QVERIFY(animation);
    QCOMPARE(helper->findChildren<QPropertyAnimation *>().size(), 1);
    QCOMPARE(animation->parent(), helper.data());
    QCOMPARE(animation->targetObject(), downloadButton());
    QCOMPARE(animation->propertyName(), QByteArray("backgroundColor"));
    QCOMPARE(animation->duration(), 2500);
    QCOMPARE(animation->loopCount(), -1);
    QCOMPARE(animation->easingCurve(), QEasingCurve(QEasingCurve::Linear));
    const QVariantAnimation::KeyValues keys{
        {0.0, QColor(Qt::white)}, {0.5, QColor(Qt::lightGray)}, {1.0, QColor(Qt::white)}};
    QCOMPARE(animation->keyValues(), keys);
    QCOMPARE(animation->state(), QAbstractAnimation::Running);
    QCOMPARE(downloadButton()->property("backgroundColor").metaType(),
             QMetaType::fromType<QColor>());
}

void TemplateHelperTest::pulseCycles()
{
    QPushButton *button = downloadButton();
    QTRY_VERIFY(!pulseColour(button->styleSheet()).isEmpty());

    // Follow the shade down to light grey and up again, checking every step.
    bool reachedGrey = false;
    bool backToWhite = false;
    const QDeadlineTimer deadline(8000);
    while (!backToWhite && !deadline.hasExpired()) {
        QTest::qWait(20);
        const QString shade = pulseColour(button->styleSheet());
        verifyPulseShade(shade);
        if (QTest::currentTestFailed())
            return;
        const int level = QColor(shade).red();
        reachedGrey = reachedGrey || level <= 0xc4;
        backToWhite = reachedGrey && level >= 0xfa;
    }
    QVERIFY(reachedGrey);
    QVERIFY(backToWhite);
}

void TemplateHelperTest::pulseRestyles_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expectedColour");
    QTest::addColumn<bool>("restyled");

    QTest::newRow("same colour") << QVariant(QColor(0xd0, 0xd0, 0xd0)) << "#d0d0d0" << false;
    QTest::newRow("same text, other alpha")
        << QVariant(QColor(0xd0, 0xd0, 0xd0, 0x40)) << "#d0d0d0" << false;
    QTest::newRow("same text, finer channels")
        << QVariant(QColor::fromRgba64(0xd0ff, 0xd0ff, 0xd0ff)) << "#d0d0d0" << false;
    QTest::newRow("new shade") << QVariant(QColor(0xc8, 0xc8, 0xc8)) << "#c8c8c8" << true;
    QTest::newRow("white") << QVariant(QColor(Qt::white)) << "#ffffff" << true;
    QTest::newRow("colour given as text")
        << QVariant(QStringLiteral("#e4e4e4")) << "#e4e4e4" << true;
}

namespace {

class StyleChangeCounter : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::StyleChange)
            ++count;
        return false;
    }
};

} // namespace

void TemplateHelperTest::pulseRestyles()
{
    QFETCH(QVariant, value);
    QFETCH(QString, expectedColour);
    QFETCH(bool, restyled);

    QPropertyAnimation *animation = pulse();
    QVERIFY(animation);
    QPushButton *button = downloadButton();
    animation->pause();
    emit animation->valueChanged(QColor(0xd0, 0xd0, 0xd0));
    QCOMPARE(pulseColour(button->styleSheet()), QStringLiteral("#d0d0d0"));

    StyleChangeCounter counter;
    button->installEventFilter(&counter);
    emit animation->valueChanged(value);
    button->removeEventFilter(&counter);

    QCOMPARE(pulseColour(button->styleSheet()), expectedColour);
    QCOMPARE(counter.count > 0, restyled);
}

void TemplateHelperTest::pulseOnAnyButton()
{
    // The main window pulses its own button with no parent for the animation.
    QPushButton button(QStringLiteral("Ayuda"));
    button.show();
    QPointer<QPropertyAnimation> animation = startButtonPulse(&button);
    QVERIFY(animation);
    QVERIFY(!animation->parent());
    QCOMPARE(animation->targetObject(), &button);
    QCOMPARE(animation->state(), QAbstractAnimation::Running);
    QTRY_VERIFY(!pulseColour(button.styleSheet()).isEmpty());
    const QString first = pulseColour(button.styleSheet());
    QTRY_VERIFY_WITH_TIMEOUT(pulseColour(button.styleSheet()) != first, 5000);
    verifyPulseShade(pulseColour(button.styleSheet()));

    // Stopped, the button keeps the shade it had.
    animation->stop();
    const QString kept = button.styleSheet();
    QTest::qWait(300);
    QCOMPARE(button.styleSheet(), kept);
    delete animation;
}

void TemplateHelperTest::proposesHomeFolder()
{
    QString title;
    QStringList selected;
    QStringList filters;
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
    bool confirmsOverwrite = false;

    ModalAnswerer answerer;
    answerer.expect([&](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        QVERIFY2(dialog, "expected a file dialog");
        title = dialog->windowTitle();
        selected = dialog->selectedFiles();
        filters = dialog->nameFilters();
        mode = dialog->acceptMode();
        confirmsOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
        dialog->reject();
    });
    clickDownload();

    QCOMPARE(answerer.pending(), 0);
    QCOMPARE(title, QStringLiteral("Guardar Plantilla"));
    QCOMPARE(selected, QStringList{QDir::homePath() + QStringLiteral("/PlantillaCert.psd")});
    QCOMPARE(filters, QStringList{QStringLiteral("Archivos PSD (*.psd)")});
    QCOMPARE(mode, QFileDialog::AcceptSave);
    QVERIFY(confirmsOverwrite);
}

void TemplateHelperTest::save_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("existing");

    const QByteArray resource = readAll(ResourcePath);
    QTest::newRow("new file") << "PlantillaCert.psd" << QByteArray();
    QTest::newRow("over a longer file")
        << "PlantillaCert.psd" << QByteArray(resource + QByteArray(4096, 'x'));
    QTest::newRow("over a shorter file") << "PlantillaCert.psd" << QByteArray("8BPS old");
    QTest::newRow("blanks and accents in the name") << "Mi diseño final.psd" << QByteArray();
}

void TemplateHelperTest::save()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, existing);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString target = folder.filePath(fileName);
    if (!existing.isNull())
        QVERIFY(writeFile(target, existing));

    ModalAnswerer answerer;
    answerer.expect(saveAs(target));
    if (!existing.isNull())
        answerer.expect(ModalAnswerer::press(QMessageBox::Yes));
    answerer.expect(pressOk());
    clickDownload();
    QCOMPARE(answerer.pending(), 0);

    const QByteArray resource = readAll(ResourcePath);
    const QByteArray saved = readAll(target);
    QVERIFY(saved.startsWith("8BPS"));
    QCOMPARE(saved.size(), resource.size());
    QVERIFY(saved == resource);

    QVERIFY(!answerer.boxes().isEmpty());
    const ModalAnswerer::Box box = answerer.boxes().last();
    QCOMPARE(box.title, QStringLiteral("Éxito"));
    QCOMPARE(box.text, QStringLiteral("La plantilla se ha guardado correctamente."));
    QCOMPARE(box.icon, QMessageBox::Information);
    QCOMPARE(box.buttons.size(), 1);
    QCOMPARE(box.defaultButton, QString());
    QCOMPARE(answerer.boxes().size(), existing.isNull() ? 1 : 2);

    // The helper closes and is released; the main window stays.
    QTRY_VERIFY(helper.isNull());
    QVERIFY(mainWindow.isVisible());
}

void TemplateHelperTest::failedSave_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<bool>("withoutLayeredTemplate");
    QTest::addColumn<QString>("boxText");

    QTest::newRow("cancelled") << QString() << false << QString();
    QTest::newRow("folder does not exist")
        << QStringLiteral("missing/PlantillaCert.psd") << false << FailedSaveText;
    QTest::newRow("folder inside a file")
        << QStringLiteral("plain.txt/PlantillaCert.psd") << false << FailedSaveText;
    QTest::newRow("layered template missing")
        << QStringLiteral("PlantillaCert.psd") << true
        << QStringLiteral("No se pudo abrir el archivo de plantilla.");
}

void TemplateHelperTest::failedSave()
{
    QFETCH(QString, choice);
    QFETCH(bool, withoutLayeredTemplate);
    QFETCH(QString, boxText);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray plain("not a folder");
    QVERIFY(writeFile(folder.filePath(QStringLiteral("plain.txt")), plain));

    ModalAnswerer answerer;
    if (choice.isEmpty()) {
        answerer.expect(ModalAnswerer::cancel());
    } else {
        answerer.expect(saveAs(folder.filePath(choice)));
        answerer.expect(pressOk());
    }
    if (withoutLayeredTemplate)
        Q_CLEANUP_RESOURCE(downloadable);
    clickDownload();
    if (withoutLayeredTemplate) {
        QVERIFY(!QFile::exists(ResourcePath));
        Q_INIT_RESOURCE(downloadable);
        QVERIFY(QFile::exists(ResourcePath));
    }
    QCOMPARE(answerer.pending(), 0);

    if (boxText.isEmpty()) {
        QVERIFY(answerer.boxes().isEmpty());
    } else {
        QCOMPARE(answerer.boxes().size(), 1);
        const ModalAnswerer::Box box = answerer.boxes().first();
        QCOMPARE(box.title, QStringLiteral("Error"));
        QCOMPARE(box.text, boxText);
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.buttons.size(), 1);
        QCOMPARE(box.defaultButton, QString());
    }

    // Nothing written anywhere, and the window stays open.
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("plain.txt")});
    QCOMPARE(readAll(folder.filePath(QStringLiteral("plain.txt"))), plain);
    QVERIFY(!QFile::exists(QDir::homePath() + QStringLiteral("/PlantillaCert.psd")));
    QVERIFY(helperStillOpen());
    QVERIFY(pulse());
    QCOMPARE(pulse()->state(), QAbstractAnimation::Running);
}

void TemplateHelperTest::closeReleasesWindowAndPulse()
{
    QPointer<TemplateHelper> other = new TemplateHelper;
    other->show();
    QVERIFY(QTest::qWaitForWindowExposed(other));
    QPointer<QPropertyAnimation> animation = pulse();
    QPointer<QPushButton> button = downloadButton();
    QVERIFY(animation);

    helper->close();
    QTRY_VERIFY(helper.isNull());
    QVERIFY(animation.isNull());
    QVERIFY(button.isNull());

    // The other helper window keeps its own pulse.
    QVERIFY(other);
    QPushButton *otherButton = other->findChild<QPushButton *>(QStringLiteral("DownloadTemplate"));
    QTRY_VERIFY(!pulseColour(otherButton->styleSheet()).isEmpty());
    const QString shade = pulseColour(otherButton->styleSheet());
    QTRY_VERIFY_WITH_TIMEOUT(pulseColour(otherButton->styleSheet()) != shade, 5000);
    QVERIFY(mainWindow.isVisible());
    delete other;
}

BREVANTO_TEST_MAIN(TemplateHelperTest)

#include "tst_templatehelper.moc"
