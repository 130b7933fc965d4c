/*
 * Gathers the strings a user can read, from live forms, from text-building functions and from the
 * command line's help, into one list of place and text pairs, then checks that list with
 * data-driven tests. The list is filled once, before the tests run, and they only read it, so
 * their order does not matter. One test proves that known phrases were gathered under known
 * places, which gives the other its worth: it fails when a gathered text matches a forbidden
 * pattern.
 */
#include "batchrecord.h"
#include "certificateresult.h"
#include "clitext.h"
#include "listpage.h"
#include "mailtext.h"
#include "mainwindow.h"
#include "optiontext.h"
#include "pagetext.h"
#include "reporttext.h"
#include "senddialog.h"
#include "statustext.h"
#include "templatehelper.h"
#include "templatepage.h"
#include "testenvironment.h"
#include "testfiles.h"

#include <QAction>
#include <QComboBox>
#include <QFontDatabase>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTextDocumentFragment>

// Every text the user reads, from the forms and from the functions that
// build sentences, keeps to what the program does and speaks to the user as
// "usted", as the tutorial always has.

namespace {

// One gathered text and the place it came from. Places are not unique: items of one combo box,
// calls made in a loop and the lines of the help share theirs, so a lookup has to go through the
// entries until the phrase turns up too.
struct UserText
{
    // For a widget this is form/objectName.property, as in "SendDialog/MailSubject.text"; for a
    // function it is the source text of the call.
    QString where;
    QString text;
};

// Strips markup so that a tag in the middle of a phrase cannot hide it from a search: "<b>Su</b>
// certificado" becomes "Su certificado". Text that does not look like markup comes back unchanged.
QString readable(const QString &text)
{
    return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

// Takes a snapshot of what the form holds at the moment of the call, so the form must already be
// in the state worth reading. Visibility is not consulted, so hidden widgets and pages count too.
void addForm(QList<UserText> &texts, QWidget *root, const QString &form)
{
    // Properties are read by name through Qt's meta-object system, so one loop serves labels,
    // buttons, group boxes and editors without a cast for each class.
    static const char *const properties[] = {"text",      "toolTip",     "whatsThis",
                                             "statusTip", "windowTitle", "placeholderText",
                                             "title",     "plainText"};
    // findChildren searches the whole tree below the root but leaves out the root itself, whose
    // window title is also read by the user; hence the prepend.
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *widget : std::as_const(widgets)) {
        const QString name = form + u'/' + widget->objectName();
        for (const char *property : properties) {
            // A widget without the property returns an invalid QVariant, whose type is not
            // QString, so it is skipped along with blank values.
            const QVariant value = widget->property(property);
            if (value.typeId() == QMetaType::QString && !value.toString().trimmed().isEmpty())
                texts.append({name + u'.' + QLatin1String(property), readable(value.toString())});
        }
        // The items of a combo box live in its model, not in the properties read above, so they
        // need a pass of their own.
        if (auto *combo = qobject_cast<QComboBox *>(widget)) {
            // The fonts' own names are not the program's words.
            static const QStringList fonts = QFontDatabase::families();
            // Only an exact match with an installed font family leaves an item's text out. The
            // family list is static, so it is built once and reused for later combo boxes.
            for (int i = 0; i < combo->count(); ++i) {
                if (!fonts.contains(combo->itemText(i)))
                    texts.append({name + QStringLiteral(".item"), combo->itemText(i)});
                // An item with no tooltip adds an empty text. That is harmless, as none of the
                // forbidden patterns can match an empty string.
                texts.append({name + QStringLiteral(".itemTip"),
                              combo->itemData(i, Qt::ToolTipRole).toString()});
            }
        }
    }
    // Actions are QObjects but not widgets, so the search above does not find them. Their texts
    // are stored as they are, without passing through readable().
    for (QAction *action : root->findChildren<QAction *>()) {
        const QString name = form + u'/' + action->objectName();
        texts.append({name + QStringLiteral(".text"), action->text()});
        texts.append({name + QStringLiteral(".toolTip"), action->toolTip()});
        texts.append({name + QStringLiteral(".statusTip"), action->statusTip()});
    }
}

// The two overloads let the TEXT macro take calls that return a string as well as calls that
// return a list of lines; the return type picks the overload.
void addFunction(QList<UserText> &texts, const QString &where, const QString &text)
{
    texts.append({where, text});
}

void addFunction(QList<UserText> &texts, const QString &where, const QStringList &lines)
{
    // The line break matters to the patterns: they are matched in multiline mode, so an imperative
    // that opens any of the joined lines still counts as the start of a sentence.
    texts.append({where, lines.join(u'\n')});
}

// The sentences code builds, each with arguments that take it down its
// branches: the close question, the export box, the page tips, the send
// box, the command line's refusals and reports.
void addTextFunctions(QList<UserText> &texts)
{
    using Reason = CertificateResult::Reason;
    QList<Reason> reasons;
    // Walks the enum by number, which relies on None being the first value, AfterTable the last,
    // and no gaps between them. A reason added after AfterTable is not covered until this bound
    // moves.
    for (int r = int(Reason::None); r <= int(Reason::AfterTable); ++r)
        reasons << Reason(r);
    const QString file = QStringLiteral("Certificado_Ana_Ruiz.jpg");
    const QString folder = QStringLiteral("/tmp/lote");
    const QStringList folders{folder, QStringLiteral("/tmp/pdf")};
    SmtpSettings smtp;
    smtp.host = QStringLiteral("smtp.example.org");
    // Fills in the detail, the remaining count and the resume time whatever the reason, so a
    // sentence that uses them has something to show for each reason in the loop below.
    auto stop = [](Reason reason) {
        CertificateSender::Stop s;
        s.reason = reason;
        s.detail = QStringLiteral("550 5.4.5 Daily user sending limit exceeded.");
        s.remaining = 3;
        s.resumeAt = QDateTime::currentDateTime().addSecs(3600);
        return s;
    };

// #call turns the argument into a string before any macro in it is expanded, so the place is the
// call as written here. The "export box" row of collected_data() looks for
// "PageText::imagesSaved(5, PageText::quality(true), folder)"; renaming the local variable folder,
// or changing an argument, means changing that row too.
#define TEXT(call) addFunction(texts, QStringLiteral(#call), call)
    PaperFormat a4;
    a4.paper = PaperFormat::Paper::A4;
    a4.dpi = 120;
    DesignField field;
    field.source = DesignField::Source::Column;
    field.columnLabel = QStringLiteral("Curso");

    TEXT(PageText::noFileSelected());
    TEXT(PageText::cancel());
    TEXT(PageText::chooseTemplateTitle());
    TEXT(PageText::templateFilter());
    TEXT(PageText::templateSelected(QStringLiteral("plantilla.png")));
    TEXT(PageText::blurredTemplate(a4));
    TEXT(PageText::blurredTemplate(PaperFormat()));
    TEXT(PageText::templateNextTip());
    TEXT(PageText::openBatchTip());
    TEXT(PageText::openBatchTitle());
    TEXT(PageText::recentBatchesTip(true));
    TEXT(PageText::recentBatchesTip(false));
    TEXT(PageText::chooseListTitle());
    TEXT(PageText::listFilter());
    TEXT(PageText::listSelected(QStringLiteral("lista.csv")));
    TEXT(PageText::listIsFolder());
    TEXT(PageText::listNotAFile());
    TEXT(PageText::listUnclosedQuote(4));
    TEXT(PageText::workbookNotOpened(QStringLiteral("dañado")));
    TEXT(PageText::sheetLabel());
    TEXT(PageText::choicesRecalled(0));
    TEXT(PageText::choicesRecalled(2));
    TEXT(PageText::listNotOpened());
    TEXT(PageText::readingList(40));
    TEXT(PageText::readingList(-1));
    TEXT(PageText::automaticColumn());
    TEXT(PageText::noColumn());
    TEXT(PageText::columnNamed(QStringLiteral("C")));
    TEXT(PageText::includeRow());
    TEXT(PageText::leaveOutRow());
    TEXT(PageText::includeRowsWith(QStringLiteral("No"), QStringLiteral("Asistió")));
    TEXT(PageText::leaveOutRowsWith(QStringLiteral("No"), QStringLiteral("Asistió")));
    TEXT(PageText::tableStartsHere());
    TEXT(PageText::tableEndsHere());
    TEXT(PageText::listGivesNone());
    TEXT(PageText::listNextTip());
    TEXT(PageText::continueTip());
    TEXT(PageText::showAnotherTip());
    TEXT(PageText::fieldTitle(field));
    TEXT(PageText::columnItem(2, QStringLiteral("Curso")));
    TEXT(PageText::folioItem());
    TEXT(PageText::dateItem());
    TEXT(PageText::saveDesignTitle());
    TEXT(PageText::openDesignTitle());
    TEXT(PageText::designFilter());
    TEXT(PageText::designNotSaved(QStringLiteral("diseño.json"), QStringLiteral("disco lleno")));
    TEXT(PageText::designBadValue(QStringLiteral("box")));
    TEXT(PageText::designNotJson(QStringLiteral("línea 2")));
    TEXT(PageText::designUnreadable(QStringLiteral("permiso denegado")));
    TEXT(PageText::designNotOpened(QStringLiteral("diseño.json"), QStringLiteral("dañado")));
    TEXT(PageText::designColumnsMissing({QStringLiteral("Curso")}));
    TEXT(PageText::certificateFolderLine(folder));
    TEXT(PageText::certificateFolderTitle());
    TEXT(PageText::generateFirstTip());
    TEXT(PageText::existingCertificatesTitle());
    TEXT(PageText::replace());
    TEXT(PageText::saveInNewFolder());
    TEXT(PageText::noNamedRecipient());
    TEXT(PageText::nothingSaved(folder));
    TEXT(PageText::uncoveredNames(QStringLiteral("Ana")));
    TEXT(PageText::fieldsFromDesign(2));
    TEXT(PageText::ruleLineFound(1200, 48));
    TEXT(PageText::rewriteTip());
    TEXT(PageText::sendByMail());
    TEXT(PageText::checkingBatch());
    TEXT(PageText::goneFromFolder(file));
    TEXT(PageText::changedSinceWritten(file));
    TEXT(PageText::notRewritten({file}));
    TEXT(PageText::rewritten(3));
    TEXT(PageText::taskFinished());
    TEXT(PageText::mergeAndDownload());
    TEXT(PageText::nothingToExport());
    TEXT(PageText::chooseExportFolderTitle());
    TEXT(PageText::folderMissing());
    TEXT(PageText::exportCancelledArchive(QStringLiteral("Certificados.zip")));
    TEXT(PageText::exportCancelled(2, 5));
    // The export box, with either setting of "Maximizar compresión".
    TEXT(PageText::imagesSaved(5, PageText::quality(true), folder));
    TEXT(PageText::imagesSaved(5, PageText::quality(false), folder));
    // The two parts are joined first, so they make one entry whose place is the whole expression.
    TEXT(PageText::imagesPartlySaved(2, 5, PageText::quality(true), folder) +
         PageText::notSavedLines({file}));
    TEXT(PageText::nothingSavedImages());
    TEXT(PageText::imagesSavedStatus());
    TEXT(PageText::exportIncomplete(2, 5));
    TEXT(PageText::readyToGenerate());
    TEXT(PageText::closeTitle());
    TEXT(PageText::closeQuestion());
    TEXT(PageText::loadBothFirst());
    TEXT(PageText::loadTemplateFirst());
    TEXT(PageText::loadListFirst());
    TEXT(PageText::listNotOpenedForBatch());
    TEXT(StatusText::selected(PageText::templateSelected(QStringLiteral("plantilla.png"))));

    TEXT(ReportText::sizeRule());
    TEXT(ReportText::replaceQuestion({file}));
    TEXT(ReportText::folderNotCreated(folder));
    TEXT(ReportText::shortNameList({QStringLiteral("Ana"), QStringLiteral("Luis")}));

    TEXT(MailText::defaultSubject());
    TEXT(MailText::defaultBody());
    TEXT(MailText::jpegFolder(folders));
    TEXT(MailText::pdfFolders(folders));
    TEXT(MailText::nobody(true, {}));
    TEXT(MailText::nobody(false, folders));
    TEXT(MailText::placeholders({QStringLiteral("Curso")}));
    TEXT(MailText::count(5, 3));
    TEXT(MailText::keyringNotRead(QStringLiteral("sin llavero")));
    TEXT(MailText::keyringNotWritten(QStringLiteral("sin llavero")));
    // These values are listed by hand, so a new problem has to be added here to be read. The place
    // is the same text for all five; only the sentence tells them apart.
    for (MailText::Problem problem :
         {MailText::Problem::NoHost, MailText::Problem::PlainTextElsewhere,
          MailText::Problem::BadSender, MailText::Problem::NoPassword,
          MailText::Problem::NoAuthorityFile})
        TEXT(MailText::problem(problem, QStringLiteral("ca.pem")));
    TEXT(MailText::sending(true, QStringLiteral("ana@example.org")));
    TEXT(MailText::sending(false, QStringLiteral("ana@example.org")));
    TEXT(MailText::testSent(QStringLiteral("ana@example.org")));
    TEXT(MailText::progress(3, 1, 0, 5));
    TEXT(MailText::journalDamaged(QStringLiteral("línea 2")));
    TEXT(MailText::journalUnusable(QStringLiteral("es una carpeta")));
    TEXT(MailText::journalRepaired(1));
    TEXT(MailText::journalNotRepaired(QStringLiteral("disco lleno")));
    // One result for each of four reasons: None makes a Written one and the others Failed ones, so
    // the report below has both kinds to tell of. The order counts, because testNotSent() further
    // down is given the last one, NoAddress.
    QList<CertificateResult> sends;
    for (Reason reason :
         {Reason::None, Reason::AlreadySent, Reason::MailRejected, Reason::NoAddress}) {
        CertificateResult result;
        result.status = reason == Reason::None ? CertificateResult::Status::Written
                                               : CertificateResult::Status::Failed;
        result.reason = reason;
        result.row = 2;
        result.name = QStringLiteral("Ana Ruiz");
        result.address = QStringLiteral("ana@example.org");
        result.fileName = file;
        sends << result;
    }
    // The 535 reply is only sample text for the stop sentence; the report receives it already
    // built, next to the four results.
    TEXT(MailText::report(sends, MailText::stopped(Reason::LoginRefused, QStringLiteral("535")),
                          true, 2));
    TEXT(MailText::testNotSent(&sends.last()));

    TEXT(CliText::templateMissing(QStringLiteral("p.png")));
    TEXT(CliText::templateWrongSize(QSize(100, 80)));
    TEXT(CliText::listLacksAddresses());
    TEXT(CliText::linesPastEnd(9));
    TEXT(CliText::shardEmpty(3, 4, 2));
    TEXT(CliText::certificatesNotInFolder(2, folder));
    TEXT(CliText::pdfsNotInFolders(folder, {}));
    TEXT(CliText::pdfsNotInFolders(folder, folders));
    TEXT(CliText::notTried(2));
    TEXT(CliText::journalRefused(QStringLiteral("línea 2"), true));
    TEXT(CliText::journalRefused(QStringLiteral("línea 2"), false));
    TEXT(CliText::timeLeft(75));
    TEXT(CliText::generated(5, 1, 1, 2.5, true));
    TEXT(CliText::sent(5, false, 1, 1, 2, 2.5, true));

    // Runs every reason, None included, through each sentence that depends on one.
    // MailText::stopped and CliText::sendStopped appear twice because they have two overloads: one
    // takes the reason and the server's reply, the other a whole Stop with the SMTP settings.
    for (Reason reason : std::as_const(reasons)) {
        TEXT(ReportText::reason(reason));
        TEXT(MailText::stopped(reason, QStringLiteral("535 5.7.8")));
        TEXT(MailText::stopHint(reason));
        TEXT(CliText::sendStopped(reason, QStringLiteral("535 5.7.8")));
        TEXT(MailText::connectionFailed(reason, QStringLiteral("smtp.example.org"), 587,
                                        QStringLiteral("Connection refused")));
        TEXT(MailText::stopped(stop(reason), smtp));
        TEXT(CliText::sendStopped(stop(reason), smtp));
    }
    TEXT(MailText::connecting(QStringLiteral("smtp.example.org"), 587, 0));
    TEXT(MailText::connecting(QStringLiteral("smtp.example.org"), 587, 4));
    TEXT(CliText::connecting(QStringLiteral("smtp.example.org"), 587, 4));
    TEXT(MailText::dailyLimit(3, QDateTime::currentDateTime()));
    TEXT(MailText::progressLine(8, 8, 7, 1));
    TEXT(MailText::mayFail(1));
    TEXT(MailText::mayFail(2));
    // The same walk by number as for the reasons: NoCommand must stay the first refusal and
    // ChoicesOtherList the last. Each refusal gets the same three arguments, whether or not its
    // sentence uses them all.
    for (int refusal = int(OptionText::Refusal::NoCommand);
         refusal <= int(OptionText::Refusal::ChoicesOtherList); ++refusal)
        TEXT(OptionText::refusal(
            OptionText::Refusal(refusal),
            {QStringLiteral("--name-column"), QStringLiteral("Nombre"), QStringLiteral("6")}));
#undef TEXT
}

// The command line's help, as its users read it.
QStringList cliHelp()
{
    // BREVANTO_CLI has to expand to a string literal, since QStringLiteral accepts nothing else.
    QProcess cli;
    cli.start(QStringLiteral(BREVANTO_CLI), {QStringLiteral("--help")});
    // A program that cannot start, runs past 30 seconds or exits with an error gives an empty
    // list, which initTestCase() turns into a failure.
    if (!cli.waitForFinished(30000) || cli.exitCode() != 0)
        return {};
    // Each line becomes an entry of its own, so a phrase or pattern is found only where it fits
    // within one line of the help.
    return QString::fromUtf8(cli.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

// Qt Test runs initTestCase() first, then each test once for every row that the slot of the same
// name ending in _data adds.
class tst_UserTexts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void collected_data();
    void collected();
    void keepsToTheProgram_data();
    void keepsToTheProgram();

private:
    // Holds copies of the strings, so it outlives the forms, which are destroyed at the end of
    // their blocks in initTestCase().
    QList<UserText> m_texts;
};

// Fills m_texts for both tests. A failed check here ends the run before they start, so they never
// judge a half-filled list.
void tst_UserTexts::initTestCase()
{
    {
        // Page 2 with a list that gives its lines under the table something to
        // say: a shared name, a repeat, names to mend and to review.
        MainWindow window;
        const QString templateFile = TestEnvironment::root() + QStringLiteral("/plantilla.png");
        const QString listFile = TestEnvironment::root() + QStringLiteral("/lista.csv");
        // Both sides lie within the 600 to 12,000 px that the program accepts.
        QImage image(1200, 849, QImage::Format_RGB32);
        image.fill(QColor(240, 236, 226));
        QVERIFY(saveTemplate(image, templateFile, "PNG"));
        // The two Ana Ruiz rows differ only in their address, while the two Luis Paz rows are
        // equal in every column. The juan row is in lower case and marked No; the last row has no
        // surname and no real address. The "page 2's summary" row of collected_data() depends on
        // these names.
        QVERIFY(writeFile(listFile, "Nombre,Apellidos,Correo,Asistió\n"
                                    "Ana,Ruiz,ana@example.org,Sí\n"
                                    "Ana,Ruiz,ana.ruiz@example.org,Sí\n"
                                    "Luis,Paz,luis@example.org,Sí\n"
                                    "Luis,Paz,luis@example.org,Sí\n"
                                    "juan de la o,pérez,juan@example.org,No\n"
                                    "iPhone de Itzel,,sin correo,Sí\n"));
        QVERIFY(window.findChild<TemplatePage *>()->loadTemplate(templateFile));
        ListPage *listPage = window.findChild<ListPage *>();
        listPage->loadList(listFile);
        // The list may still be loading when loadList() returns. This keeps the event loop running
        // until the page is idle and has its list, for up to 10 seconds; reading the form sooner
        // could miss the summary lines.
        QTRY_VERIFY_WITH_TIMEOUT(!listPage->isBusy() && listPage->hasList(), 10000);
        addForm(m_texts, &window, QStringLiteral("MainWindow"));
    }
    {
        TemplateHelper helper;
        addForm(m_texts, &helper, QStringLiteral("TemplateHelper"));
    }
    {
        // The braces matter: with round brackets the line would declare a function called dialog
        // instead of creating one.
        SendDialog dialog{BatchRecord()};
        addForm(m_texts, &dialog, QStringLiteral("SendDialog"));
    }
    addTextFunctions(m_texts);
    const QStringList help = cliHelp();
    QVERIFY2(!help.isEmpty(), "brevanto-cli --help printed nothing");
    for (const QString &line : help)
        m_texts.append({QStringLiteral("brevanto-cli --help"), line});
}

// The collector finds what the user reads where the user reads it: a
// collector that missed the forms or the functions would pass anything.
void tst_UserTexts::collected_data()
{
    // The column names and types must agree with the QFETCH lines in collected().
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("phrase");

    // Each place must equal, character for character, what addForm() or TEXT builds, so renaming a
    // widget means updating its row here.
    QTest::newRow("tutorial") << "MainWindow/InstructionsFirstTime.text"
                              << "Primero entendamos cómo usar ORVI BREVANTO";
    QTest::newRow("tutorial's end") << "MainWindow/FinishTextStartup.text"
                                    << "Ahora que ya entendió el uso de ORVI BREVANTO";
    QTest::newRow("page 1's heading") << "MainWindow/SubTitleLabelTxt.text"
                                      << "CARGAR IMAGEN DE CERTIFICADO";
    QTest::newRow("page 2's tooltip") << "MainWindow/HeaderFirstLine.toolTip"
                                      << "si la lista no tiene títulos";
    QTest::newRow("template helper") << "TemplateHelper/DownloadTemplate.text"
                                     << "DESCARGAR PLANTILLA";
    QTest::newRow("send box's subject") << "SendDialog/MailSubject.text"
                                        << "Su certificado";
    QTest::newRow("page 2's summary") << "MainWindow/CSVSummary.text"
                                      << "Mismo nombre en 2 certificados";
    QTest::newRow("close question") << "PageText::closeQuestion()"
                                    << "¿Está seguro de que desea cerrar el programa?";
    QTest::newRow("export box") << "PageText::imagesSaved(5, PageText::quality(true), folder)"
                                << "Se guardaron 5 imágenes con";
    QTest::newRow("command line") << "brevanto-cli --help"
                                  << "brevanto-cli";
}

void tst_UserTexts::collected()
{
    QFETCH(QString, where);
    QFETCH(QString, phrase);

    // The place must match exactly and the phrase, with its case, may sit anywhere in the text. An
    // entry with the right place but another text does not end the search, because several entries
    // can share a place.
    for (const UserText &text : std::as_const(m_texts)) {
        if (text.where == where && text.text.contains(phrase))
            return;
    }
    QFAIL(qPrintable(QStringLiteral("«%1» not found in %2").arg(phrase, where)));
}

void tst_UserTexts::keepsToTheProgram_data()
{
    // Each row is one family of wording that must not appear, given as a regular expression and
    // tried against all the texts.
    QTest::addColumn<QString>("pattern");

    // What the program once required or promised and no longer does: any
    // size from 600 to 12,000 px, the name column found or chosen, many
    // encodings read, and neither of the last two.
    QTest::newRow("fixed size") << "3508\\s*[x×]\\s*2481|RESOLUCIÓN OBLIGATORIA";
    // A bare mention of column F is allowed; only a demand is caught. "deben ir en la columna F"
    // matches, as the verb and the column are at most 60 characters apart with no full stop
    // between them.
    QTest::newRow("names in column F")
        << "sexta columna|columna F en Excel|(deben?|estén|tenga)\\b[^.]{0,60}\\bcolumna F\\b";
    QTest::newRow("UTF-8 only") << "CSV UTF-8|delimitación UTF-8|delimitó en UTF-8";
    QTest::newRow("artificial intelligence") << "inteligencia artificial";
    // The last alternative also stays within one sentence, since [^.]* cannot cross a full stop.
    QTest::newRow("updates") << "actualizaciones automáticas|de por vida|"
                                "actualizaciones[^.]*\\(opción activada";
    QTest::newRow("unresponsive while generating") << "no responda temporalmente";
    QTest::newRow("quality 50 as reduced") << "calidad reducida";

    // "Tú": its pronouns and verb forms, and its imperatives where a sentence
    // or clause starts. Third persons that look the same ("la tabla marca",
    // "se espera", the tooltip's "Abre la carpeta") stay out.
    QTest::newRow("tú")
        << "\\b(tú|tu|tus|te|ti|contigo|puedes|quieres|tienes|debes|deseas|necesitas|estás|"
           "eres|podrás|perderás|verás|revísalos|revísala|quítala|quítalo|elígela|elígelo|"
           "ábrelo|ábrela|guárdalo|guárdala|ciérrala|ciérralas|cárgala|márcalos|asegúrate)\\b|"
           "(^|[.:;,¿¡«(]\\s*|\\bpor favor,?\\s+|\\bprimero\\s+|\\bluego\\s+)"
           "(elige|pulsa|revisa|comprueba|selecciona|haz|ve|vuelve|guarda|recuerda|carga|genera|"
           "cambia|usa|prueba|intenta|espera|indica|marca|mira|deja|borra|sube|descarga|"
           "quita)\\b";
}

void tst_UserTexts::keepsToTheProgram()
{
    QFETCH(QString, pattern);
    // Unicode properties make accented letters count as word characters; without them the \b after
    // the ú of "tú" would not hold before a space. Multiline mode lets ^ match after each line
    // break. So "Luego elige la lista" is caught by the "tú" row, while "la tabla marca" passes,
    // because "marca" there follows neither a clause start nor one of the listed lead-in words.
    const QRegularExpression found(pattern, QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::UseUnicodePropertiesOption |
                                                QRegularExpression::MultilineOption);
    // An invalid expression matches nothing, so without this check a mistyped pattern would pass
    // unnoticed.
    QVERIFY2(found.isValid(), qPrintable(found.errorString()));

    // Offending texts are collected rather than failing at the first, so one run shows them all.
    // For each text only the first match is quoted.
    QStringList wrong;
    for (const UserText &text : std::as_const(m_texts)) {
        const QRegularExpressionMatch match = found.match(text.text);
        if (match.hasMatch())
            wrong << QStringLiteral("%1: «%2» in: %3").arg(text.where, match.captured(), text.text);
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
}

// The moc include after this line is needed because the Q_OBJECT class is defined in a source
// file, not in a header.
BREVANTO_TEST_MAIN(tst_UserTexts)
#include "tst_usertexts.moc"
