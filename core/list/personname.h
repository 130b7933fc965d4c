#ifndef PERSONNAME_H
#define PERSONNAME_H

#include <QChar>
#include <QString>
#include <QStringView>

// A person's name as a list holds it: tidied, told from what is not a name,
// given Spanish capitals, and compared with another.
namespace PersonName {

struct Case
{
    bool lower = false; // some letter in lower case
    bool upper = false; // some letter in upper case
    // All the letters in one case.
    bool single() const { return lower != upper; }
};
Case caseOf(QStringView text);

// Nothing but blanks.
bool isBlank(QStringView text);

// Trimmed, each run of blanks and line breaks as one blank: a name typed over
// two lines of a cell still prints on one. `tidied` is set when a run of two
// or more (a line break written CR LF counts once), or a tab, was mended.
QString tidy(QStringView field, bool *tidied = nullptr);
// tidy() appended to `out`, which has room for `field`; how many characters
// it added.
qsizetype appendTidy(QChar *out, QStringView field, bool *tidied);
// A trimmed field that tidy() leaves as it is.
bool isTidy(QStringView trimmed);

// Letters and the marks names carry, one to six words; `multiWord`, when
// given, says whether it is more than one.
bool readsAsName(QStringView text, bool *multiWord = nullptr);
// A name as people type it in a row: all in lower case, all in upper case,
// or every word but the particles capitalised ("Ana de la Rosa"), where a
// title reads "Lista de participantes".
bool nameShaped(QStringView text);

// Spanish capitals for a name all in lower or all in upper case: "juan de la
// o pérez" gives "Juan de la O Pérez" (de, del, la, las, los, y, e, da, das,
// do, dos, van, von in lower case except first). Any other name as it is.
QString fixCapitals(QStringView name);

// A name compared for repeats: case and accents aside.
QString comparable(QStringView name);
// The same, runs of blanks aside too.
QString comparableName(QStringView name);
// A 64-bit FNV-1a over what comparable() gives, without making it.
quint64 comparableHash(QStringView name, quint64 hash = 1469598103934665603ULL);
// comparable(a) == comparable(b), without making either when both are Latin-1.
bool sameComparable(QStringView a, QStringView b);

// What may not be a person's name as printed: a parenthesised tail
// ("(Invitado)", "(Héctor G.)"), a device or account word ("iPhone de Itzel",
// "PC de Sala 3", "Usuario"), an address, digits.
bool needsLook(QStringView name);
// The name without its parenthesised tail: "Mónica Ríos (Invitado)" gives
// "Mónica Ríos". A name that is all tail, or has none, stays as it is.
QStringView withoutTail(QStringView name);
// More than one word.
bool severalWords(QStringView name);

} // namespace PersonName

#endif // PERSONNAME_H
