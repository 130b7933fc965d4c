/*
 * Turns the reason a command line was refused into one Spanish message, in lower case and without
 * a final stop. The caller picks the Refusal and passes the pieces to quote as a list, whose
 * meaning depends on the position and on the case. Nothing is checked here: the ranges and forms
 * in the texts describe rules applied by whoever refuses, so a change to a rule must be made in
 * both places.
 */
#include "optiontext.h"

namespace OptionText {

QString refusal(Refusal refusal, const QStringList &values)
{
    // value() gives an empty string for a position the list does not have, so cases that quote
    // nothing can be called with an empty list. A case that does quote would then show a gap
    // rather than fail.
    const QString a = values.value(0);
    const QString b = values.value(1);
    switch (refusal) {
    case Refusal::NoCommand:
        return QStringLiteral("falta la orden; pruebe brevanto-cli --help");
    case Refusal::UnknownCommand:
        return QStringLiteral("orden desconocida: %1").arg(a);
    case Refusal::MissingValue:
        // The option comes last, after the colon, so this reads the same for whichever option
        // lacks its value.
        return QStringLiteral("a una opción le falta su valor: %1").arg(a);
    case Refusal::UnknownOption:
        return QStringLiteral("opción desconocida: %1").arg(a);
    case Refusal::ExtraArgument:
        return QStringLiteral("argumento de más: %1").arg(a);
    case Refusal::Empty:
        return QStringLiteral("%1 no puede estar vacío").arg(a);
    case Refusal::NoTemplate:
        return QStringLiteral("falta --template: la imagen de la plantilla");
    case Refusal::NoList:
        return QStringLiteral("falta --list: el archivo CSV de la lista");
    case Refusal::Quality:
        return QStringLiteral("--quality debe ser un número de 1 a 100");
    case Refusal::Jobs:
        return QStringLiteral("--jobs debe ser un número de 1 o más");
    case Refusal::LinesWithShard:
        return QStringLiteral("--lines y --shard no se pueden usar juntos");
    case Refusal::LinesForm:
        // Both ends belong to the range, so 3-3 is a single line and 5-2 is refused. Counting
        // starts after the header, unlike --omit-rows below, whose rows start from 2.
        return QStringLiteral(
            "--lines debe ser A-B con 1 ≤ A ≤ B (líneas de datos, sin contar el encabezado)");
    case Refusal::ShardForm:
        return QStringLiteral("--shard debe ser I/N con 1 ≤ I ≤ N");
    case Refusal::ZipNeedsName:
        return QStringLiteral("--zip necesita el nombre del archivo ZIP");
    case Refusal::PasswordArgument:
        // Here the first value is the name of the environment variable to use, not the argument
        // that was refused. The password itself must not be passed in, or it would be printed.
        return QStringLiteral("la contraseña no se admite como argumento; use la variable %1 o "
                              "--password-file ARCHIVO")
            .arg(a);
    case Refusal::BatchWithList:
        return QStringLiteral("--batch no se combina con --list ni con --certificates: el "
                              "lote ya dice qué certificados enviar y dónde están");
    case Refusal::BatchWithColumns:
        return QStringLiteral("--batch toma los nombres y las direcciones del lote: no "
                              "admite --name-column ni --email-column");
    case Refusal::BatchNeedsFolder:
        return QStringLiteral("--batch necesita la carpeta del lote");
    case Refusal::NoCertificates:
        return QStringLiteral("falta --certificates: la carpeta de los certificados (o --batch "
                              "CARPETA con su Lote.json)");
    case Refusal::NoListBeside:
        // The first value is the place searched for Lote.json. This differs from NoList, which has
        // no folder to name.
        return QStringLiteral("falta --list: el archivo CSV de la lista (%1 no tiene Lote.json)")
            .arg(a);
    case Refusal::NoHost:
        return QStringLiteral("falta --smtp-host: el servidor de correo");
    case Refusal::Security:
        return QStringLiteral("--security debe ser starttls, tls o none");
    case Refusal::PlainTextElsewhere:
        // Names the same two local hosts as MailText's PlainTextElsewhere; the two texts should
        // change together.
        return QStringLiteral("--security none sólo se admite con un servidor en este equipo "
                              "(localhost o 127.0.0.1): la contraseña y los certificados "
                              "viajarían sin cifrar");
    case Refusal::Port:
        return QStringLiteral("--smtp-port debe ser un número de 1 a 65535");
    case Refusal::NoAuthorityFile:
        return QStringLiteral("--ca-file %1 no existe").arg(a);
    case Refusal::BadSender:
        return QStringLiteral("--from %1 no es una dirección de correo válida").arg(a);
    case Refusal::NoSender:
        return QStringLiteral("falta --from: la dirección del remitente");
    case Refusal::BodyUnreadable:
        return QStringLiteral("no se pudo leer --body-file %1").arg(a);
    case Refusal::Attach:
        return QStringLiteral("--attach debe ser jpg o pdf");
    case Refusal::Rate:
        return QStringLiteral("--rate debe ser un número de mensajes por minuto, 1 o más");
    case Refusal::PerDay:
        return QStringLiteral("--per-day debe ser un número de mensajes por día, 1 o más");
    case Refusal::PasswordFileUnreadable:
        return QStringLiteral("no se pudo leer --password-file %1").arg(a);
    case Refusal::NoPassword:
        // As with PasswordArgument, the value is the variable's name, so both messages point the
        // user to the same place.
        return QStringLiteral("falta la contraseña: póngala en la variable %1 o en un archivo "
                              "con --password-file")
            .arg(a);
    case Refusal::ColumnFromOne:
        // The first value is the option, so one text serves the name and the address columns; the
        // second is what the user typed.
        return QStringLiteral("%1: las columnas se cuentan desde 1 (%2)").arg(a, b);
    case Refusal::NameNeedsColumn:
        return QStringLiteral("%1 none: hace falta una columna para el nombre").arg(a);
    case Refusal::SingleColumn:
        return QStringLiteral("%1: una sola columna (%2)").arg(a, b);
    case Refusal::BadColumn:
        return QStringLiteral("%1: columna no válida").arg(a);
    case Refusal::NoHeaderForLabel:
        // A label can only be looked up in a header, so without one the message asks for the
        // column's number.
        return QStringLiteral("%1 \"%2\": la lista no tiene encabezado; indique la "
                              "columna por su número")
            .arg(a, b);
    case Refusal::NoSuchLabel:
        return QStringLiteral("%1 \"%2\": ninguna columna del encabezado se llama así").arg(a, b);
    case Refusal::ColumnPastEnd:
        // The only case with a third value, the number of columns: "--email-column", "9" and "5"
        // give "--email-column 9: la lista tiene 5 columnas".
        return QStringLiteral("%1 %2: la lista tiene %3 columnas").arg(a, b, values.value(2));
    case Refusal::HeaderRowForm:
        return QStringLiteral("--header-row %1: se espera el número de la fila de los títulos, "
                              "desde 1")
            .arg(a);
    case Refusal::HeaderTwice:
        return QStringLiteral("--header-row y --no-header no van juntos");
    case Refusal::HeaderPastEnd:
        // The second value is the number of lines in the list, not a column count as in
        // ColumnPastEnd; TableEndPastEnd follows the same order.
        return QStringLiteral("--header-row %1: la lista tiene %2 líneas").arg(a, b);
    case Refusal::TableEndForm:
        return QStringLiteral("--table-end %1: se espera el número de la última fila de la tabla, "
                              "desde 1")
            .arg(a);
    case Refusal::TableEndPastEnd:
        return QStringLiteral("--table-end %1: la lista tiene %2 líneas").arg(a, b);
    case Refusal::OmitForm:
        // The quotes in the example belong to the message: they show that a title or value with
        // spaces must reach the program as one argument.
        return QStringLiteral("--omit %1: se espera \"Título=Valor\", por ejemplo "
                              "\"Rol=Organizador\"")
            .arg(a);
    case Refusal::OmitRowsForm:
        // In the example, 3,7-9 stands for rows 3, 7, 8 and 9.
        return QStringLiteral("--omit-rows %1: se esperan filas desde 2, como 3,7-9").arg(a);
    case Refusal::ChoicesUnreadable:
        // The second value is the explanation itself, printed after the colon, so it should follow
        // the same style: lower case and no final stop.
        return QStringLiteral("--choices %1: %2").arg(a, b);
    case Refusal::ChoicesOtherList:
        // Choices are tied to row numbers, so with another list they would fall on other people.
        // The second value names the list the batch was made with.
        return QStringLiteral("--choices %1: el lote se hizo con otra lista (o con %2 antes de "
                              "cambiarla); sus filas no serían las mismas")
            .arg(a, b);
    }
    // Reached only by a value with no case above. As the switch has no default, a new Refusal
    // needs its text added there or the user gets an empty message.
    return QString();
}

} // namespace OptionText
