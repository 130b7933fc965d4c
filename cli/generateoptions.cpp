/*
 * Reads the arguments of `generate` into one checked set of options and later applies them to the
 * list. parse() looks at the text alone and opens none of the files named, so the column arguments
 * stay unresolved until columnChoices() gets the loaded list. range() likewise waits for the
 * number of data lines before it turns --lines or --shard into a first and last line. Checks run
 * in a fixed order and the first one that fails gives the sentence the user sees.
 */
#include "generateoptions.h"

#include "clitext.h"
#include "columnoption.h"
#include "keyrun.h"
#include "optiontext.h"
#include "verifytext.h"

#include <QCommandLineParser>

namespace {

// Leaves `value` alone when the text is no whole number from 1 up, so a default stays in place.
bool toPositive(const QString &text, int &value)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < 1)
        return false;
    value = n;
    return true;
}

} // namespace

bool GenerateOptions::parse(const QStringList &arguments, GenerateOptions &out, QString &error)
{
    QCommandLineParser parser;
    // Reads "-json" as the option "json"; by default the parser would take it as the four short
    // options j, s, o and n.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption templateOption(QStringLiteral("template"), QString(),
                                            QStringLiteral("FILE"));
    const QCommandLineOption listOption(QStringLiteral("list"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption sheetOption(QStringLiteral("sheet"), QString(),
                                         QStringLiteral("NAME"));
    const QCommandLineOption outOption(QStringLiteral("out"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption designOption(QStringLiteral("design"), QString(),
                                          QStringLiteral("FILE"));
    const QCommandLineOption columnOption(QStringLiteral("name-column"), QString(),
                                          QStringLiteral("COL"));
    const QCommandLineOption emailOption(QStringLiteral("email-column"), QString(),
                                         QStringLiteral("COL"));
    const QCommandLineOption qualityOption(QStringLiteral("quality"), QString(),
                                           QStringLiteral("N"));
    const QCommandLineOption linesOption(QStringLiteral("lines"), QString(), QStringLiteral("A-B"));
    const QCommandLineOption shardOption(QStringLiteral("shard"), QString(), QStringLiteral("I/N"));
    const QCommandLineOption pdfOption(QStringLiteral("pdf"));
    const QCommandLineOption zipOption(QStringLiteral("zip"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption jobsOption(QStringLiteral("jobs"), QString(), QStringLiteral("N"));
    const QCommandLineOption jsonOption(QStringLiteral("json"));
    const QCommandLineOption quietOption(QStringLiteral("quiet"));
    const QCommandLineOption keyOption(QStringLiteral("signing-key"), QString(),
                                       QStringLiteral("FILE"));
    const QCommandLineOption institutionOption(QStringLiteral("institution"), QString(),
                                               QStringLiteral("NAME"));
    const QCommandLineOption urlOption(QStringLiteral("verify-url"), QString(),
                                       QStringLiteral("URL"));
    const QCommandLineOption passphraseFileOption(QStringLiteral("passphrase-file"), QString(),
                                                  QStringLiteral("FILE"));
    // Declared so that the parser knows it and parse() can refuse it with a sentence of its own,
    // rather than as an unknown option.
    const QCommandLineOption passphraseOption(QStringLiteral("passphrase"), QString(),
                                              QStringLiteral("TEXT"));
    parser.addOptions({templateOption,
                       listOption,
                       sheetOption,
                       outOption,
                       designOption,
                       columnOption,
                       emailOption,
                       qualityOption,
                       linesOption,
                       shardOption,
                       pdfOption,
                       zipOption,
                       jobsOption,
                       jsonOption,
                       quietOption,
                       keyOption,
                       institutionOption,
                       urlOption,
                       passphraseFileOption,
                       passphraseOption});
    // These belong to ListChoices, which reads them back from the same parser in o.list.read()
    // below.
    parser.addOptions(ListChoices::options());

    // The parser wants the program name first.
    if (!parser.parse(QStringList{QStringLiteral("generate")} + arguments)) {
        // A failure that names no unknown option is reported as a missing value, with the whole
        // command line quoted. An unknown name gets its dashes back: "x" is shown as "-x" and
        // "foo" as "--foo".
        const QStringList unknown = parser.unknownOptionNames();
        error = unknown.isEmpty()
                    ? OptionText::refusal(OptionText::Refusal::MissingValue, {arguments.join(u' ')})
                    : OptionText::refusal(OptionText::Refusal::UnknownOption,
                                          {(unknown.first().size() > 1 ? QStringLiteral("--")
                                                                       : QStringLiteral("-")) +
                                           unknown.first()});
        return false;
    }
    if (!parser.positionalArguments().isEmpty()) {
        error = OptionText::refusal(OptionText::Refusal::ExtraArgument,
                                    {parser.positionalArguments().first()});
        return false;
    }
    // Arguments show in the process list and the shell's history.
    if (parser.isSet(passphraseOption)) {
        error = VerifyText::passphraseArgument(KeyRun::passphraseVariable);
        return false;
    }
    // Filled apart from `out`, which is assigned at the very end, so a refusal half way leaves the
    // caller's options untouched.
    GenerateOptions o;
    // The key decides the whole group: with it an institution is required and the address may stay
    // empty, without it the other signing options are refused instead of being silently ignored.
    // Only the path of the passphrase file is kept here.
    if (parser.isSet(keyOption)) {
        o.signingKeyPath = parser.value(keyOption);
        o.institution = parser.value(institutionOption).trimmed();
        o.verifyUrl = parser.value(urlOption).trimmed();
        o.passphraseFile = parser.value(passphraseFileOption);
        if (o.signingKeyPath.isEmpty()) {
            error =
                OptionText::refusal(OptionText::Refusal::Empty, {QStringLiteral("--signing-key")});
            return false;
        }
        if (o.institution.isEmpty()) {
            error = CliText::noInstitution();
            return false;
        }
    } else if (parser.isSet(institutionOption) || parser.isSet(urlOption) ||
               parser.isSet(passphraseFileOption)) {
        error = CliText::signingOptionWithoutKey();
        return false;
    }
    if (!o.list.read(parser, error))
        return false;
    if (parser.isSet(designOption)) {
        o.designPath = parser.value(designOption);
        if (o.designPath.isEmpty()) {
            error = OptionText::refusal(OptionText::Refusal::Empty, {QStringLiteral("--design")});
            return false;
        }
    }
    o.templatePath = parser.value(templateOption);
    o.listPath = parser.value(listOption);
    o.sheet = parser.value(sheetOption);
    if (o.templatePath.isEmpty()) {
        error = OptionText::refusal(OptionText::Refusal::NoTemplate);
        return false;
    }
    if (o.listPath.isEmpty()) {
        error = OptionText::refusal(OptionText::Refusal::NoList);
        return false;
    }
    // A missing --out means the current folder, but an --out given with an empty value is an
    // error, as an unset shell variable would produce.
    o.outDir = parser.isSet(outOption) ? parser.value(outOption) : QStringLiteral(".");
    if (o.outDir.isEmpty()) {
        error = OptionText::refusal(OptionText::Refusal::Empty, {QStringLiteral("--out")});
        return false;
    }

    // When the flag is absent the argument keeps its default kind, Automatic.
    if (parser.isSet(columnOption) &&
        !ColumnOption::parse(QStringLiteral("--name-column"), parser.value(columnOption),
                             ColumnOption::Allowed::NameColumns, o.nameColumn, error))
        return false;
    if (parser.isSet(emailOption) &&
        !ColumnOption::parse(QStringLiteral("--email-column"), parser.value(emailOption),
                             ColumnOption::Allowed::SingleColumn, o.emailColumn, error))
        return false;

    if (parser.isSet(qualityOption)) {
        // toPositive() stores the number before the upper limit is tested; a 101 lands in `o`
        // only, which is dropped on return.
        if (!toPositive(parser.value(qualityOption), o.quality) || o.quality > 100) {
            error = OptionText::refusal(OptionText::Refusal::Quality);
            return false;
        }
    }
    // An explicit 0 is refused, so a `jobs` of 0 later on can only mean that no number was given.
    if (parser.isSet(jobsOption) && !toPositive(parser.value(jobsOption), o.jobs)) {
        error = OptionText::refusal(OptionText::Refusal::Jobs);
        return false;
    }

    // range() follows one of the two and would ignore the shard, so both together are refused.
    if (parser.isSet(linesOption) && parser.isSet(shardOption)) {
        error = OptionText::refusal(OptionText::Refusal::LinesWithShard);
        return false;
    }
    if (parser.isSet(linesOption)) {
        // "10-20" gives two parts. "5" gives one, "1-2-3" three and "-5" an empty first part, so
        // none of these pass; "0-5" fails because lines count from 1.
        const QStringList parts = parser.value(linesOption).split(u'-');
        if (parts.size() != 2 || !toPositive(parts[0], o.firstLine) ||
            !toPositive(parts[1], o.lastLine) || o.firstLine > o.lastLine) {
            error = OptionText::refusal(OptionText::Refusal::LinesForm);
            return false;
        }
    }
    if (parser.isSet(shardOption)) {
        // "2/3" is the second of three parts. The part may equal the count but not exceed it, so
        // "4/3" is refused.
        const QStringList parts = parser.value(shardOption).split(u'/');
        if (parts.size() != 2 || !toPositive(parts[0], o.shard) ||
            !toPositive(parts[1], o.shardCount) || o.shard > o.shardCount) {
            error = OptionText::refusal(OptionText::Refusal::ShardForm);
            return false;
        }
    }

    o.pdf = parser.isSet(pdfOption);
    if (parser.isSet(zipOption)) {
        o.zipPath = parser.value(zipOption);
        if (o.zipPath.isEmpty()) {
            error = OptionText::refusal(OptionText::Refusal::ZipNeedsName);
            return false;
        }
    }
    o.json = parser.isSet(jsonOption);
    o.quiet = parser.isSet(quietOption);
    out = o;
    return true;
}

bool GenerateOptions::columnChoices(const ListFile &file, RecipientList::Choices &choices,
                                    QString &error) const
{
    return list.choices(nameColumn, emailColumn, file, choices, error);
}

void GenerateOptions::range(int dataLines, int &first, int &last) const
{
    if (firstLine > 0) {
        first = firstLine;
        last = qMin(lastLine, dataLines);
    } else if (shardCount > 0) {
        // Contiguous parts whose sizes differ by one at most.
        first = int(qint64(shard - 1) * dataLines / shardCount) + 1;
        // Each part ends where the next begins: 10 lines in 3 parts give 1-3, 4-6 and 7-10. With
        // fewer lines than parts some come out empty: 2 lines in 3 parts give 1-0, 1-1 and 2-2.
        // The product is taken in 64 bits because shard times lines can pass the range of int.
        last = int(qint64(shard) * dataLines / shardCount);
    } else {
        first = 1;
        last = dataLines;
    }
}
