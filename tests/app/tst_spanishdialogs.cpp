#include "testenvironment.h"

#include <QHash>
#include <QProcess>
#include <QTest>

// Qt's own dialogs speak Spanish whatever language the system has: a
// desktop in English or a bare "C" locale must not give the file dialog an
// "Open" button or a message box "OK" and "Cancel".

namespace {

using Texts = QHash<QString, QString>;

// The texts the helper prints when started with `lang` as the system's
// language; empty when it fails.
Texts dialogTexts(const QString &lang, bool translated)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        environment.remove(QLatin1String(variable));
    environment.insert(QStringLiteral("LANG"), lang);
    QProcess helper;
    helper.setProcessEnvironment(environment);
    helper.start(QStringLiteral(DIALOG_TEXTS),
                 translated ? QStringList() : QStringList{QStringLiteral("--untranslated")});
    if (!helper.waitForFinished(30000) || helper.exitStatus() != QProcess::NormalExit ||
        helper.exitCode() != 0) {
        qWarning().noquote() << "dialogtexts:" << helper.exitCode()
                             << helper.readAllStandardError();
        return {};
    }
    Texts texts;
    const QStringList lines =
        QString::fromUtf8(helper.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    for (const QString &line : lines)
        texts.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
    return texts;
}

} // namespace

class tst_SpanishDialogs : public QObject
{
    Q_OBJECT

private slots:
    void spanishWhateverTheSystem_data();
    void spanishWhateverTheSystem();
    void englishWithoutTheCatalogue();

private:
    QHash<QString, Texts> m_texts;
};

void tst_SpanishDialogs::spanishWhateverTheSystem_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    const QList<QPair<const char *, const char *>> texts = {
        {"box.ok", "Aceptar"},
        {"box.cancel", "Cancelar"},
        {"box.yes", "Sí"},
        {"box.save", "Guardar"},
        {"box.open", "Abrir"},
        {"box.close", "Cerrar"},
        {"open.accept", "Abrir"},
        {"open.cancel", "Cancelar"},
        {"open.fileName", "Nombre de fichero:"},
        {"save.accept", "Guardar"},
        {"save.cancel", "Cancelar"},
        {"colour.ok", "Aceptar"},
        {"colour.cancel", "Cancelar"},
    };
    for (const char *lang : {"C", "en_US.UTF-8"}) {
        for (const auto &[key, expected] : texts)
            QTest::addRow("%s %s", lang, key) << lang << key << QString::fromUtf8(expected);
    }
}

void tst_SpanishDialogs::spanishWhateverTheSystem()
{
    QFETCH(QString, lang);
    QFETCH(QString, key);
    QFETCH(QString, expected);

    if (!m_texts.contains(lang))
        m_texts.insert(lang, dialogTexts(lang, true));
    const Texts &texts = m_texts[lang];
    QVERIFY2(!texts.isEmpty(), "the helper printed nothing: is qt6-translations-l10n installed?");
    QCOMPARE(texts.value(key), expected);
}

// What the catalogue changes: without it Qt's dialogs are in English, so the
// rows above read what the translation gives, not what Qt always shows.
void tst_SpanishDialogs::englishWithoutTheCatalogue()
{
    const Texts texts = dialogTexts(QStringLiteral("C"), false);
    QCOMPARE(texts.value(QStringLiteral("box.ok")), QStringLiteral("OK"));
    QCOMPARE(texts.value(QStringLiteral("open.accept")), QStringLiteral("Open"));
    QCOMPARE(texts.value(QStringLiteral("save.accept")), QStringLiteral("Save"));
}

BREVANTO_TEST_MAIN(tst_SpanishDialogs)
#include "tst_spanishdialogs.moc"
