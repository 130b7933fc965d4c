/*
 * Builds Spanish interface sentences and returns each as a new QString; nothing is stored between
 * calls, so the functions can be called in whatever order a page needs. The plain ones return a
 * fixed literal, while the others fill in file names, counts or column labels and choose between
 * singular and plural or between two wordings. Callers pass values that are ready to show, since
 * most functions insert them unchanged. Some texts are fragments for a longer message, such as the
 * ones that begin with a newline or quality(), whose phrase fits inside the saved-images
 * sentences. The literals do not go through Qt's translation system, so a change of wording is
 * made here.
 */
#include "pagetext.h"

#include <cmath>

#include <QStringList>

namespace PageText {

QString noFileSelected()
{
    return QStringLiteral("Ningún archivo seleccionado");
}

QString cancel()
{
    return QStringLiteral("Cancelar");
}

QString chooseTemplateTitle()
{
    return QStringLiteral("Seleccionar Certificado");
}

QString templateFilter()
{
    // Qt reads the patterns inside the parentheses, separated by spaces, so the brackets and
    // blanks are syntax as well as visible text.
    return QStringLiteral("Archivos de imagen (*.jpg *.jpeg *.png)");
}

QString templateSelected(const QString &fileName)
{
    return QStringLiteral("Plantilla seleccionada: ") + fileName;
}

namespace {

// Gives the paper's name as it reads inside blurredTemplate()'s sentence. The four sheet sizes
// take an orientation word after the name, so a landscape A4 gives "hoja A4 horizontal"; the
// slides and the fallback do without it.
QString paperName(const PaperFormat &paper)
{
    const QString orientation =
        paper.landscape ? QStringLiteral("horizontal") : QStringLiteral("vertical");
    switch (paper.paper) {
    case PaperFormat::Paper::A4:
        return QStringLiteral("hoja A4 ") + orientation;
    case PaperFormat::Paper::Carta:
        return QStringLiteral("hoja Carta ") + orientation;
    case PaperFormat::Paper::Oficio:
        return QStringLiteral("hoja Oficio ") + orientation;
    case PaperFormat::Paper::Legal:
        return QStringLiteral("hoja Legal ") + orientation;
    // A slide has one way round.
    case PaperFormat::Paper::Slide16x9:
        return QStringLiteral("Diapositiva 16:9 (13,33 x 7,5 pulgadas)");
    case PaperFormat::Paper::Slide4x3:
        return QStringLiteral("Diapositiva 4:3 (10 x 7,5 pulgadas)");
    // Leaves the switch for the general wording below, which also serves a value that matches no
    // enumerator. Without a default label, compilers can warn when a new paper has no case here.
    case PaperFormat::Paper::Other:
        break;
    }
    return QStringLiteral("hoja de su tamaño");
}

} // namespace

// Starts with a newline because it is a further line for another message. With dpi 72 and a
// landscape A4 it reads "Con 72 ppp en hoja A4 horizontal, los certificados se imprimirán
// borrosos."
QString blurredTemplate(const PaperFormat &paper)
{
    return QStringLiteral("\nCon %1 ppp en %2, los certificados se imprimirán borrosos.")
        .arg(paper.dpi)
        .arg(paperName(paper));
}

QString templateNextTip()
{
    return QStringLiteral("Primero elija una plantilla con «Cargar archivo...».");
}

QString openBatchTip()
{
    return QStringLiteral("Abre la carpeta de un lote ya generado para "
                          "exportarlo o enviarlo otra vez.");
}

QString openBatchTitle()
{
    return QStringLiteral("Abrir un lote anterior");
}

QString recentBatchesTip(bool none)
{
    // `none` means there are no recent batches to offer, so the tip then explains an empty menu
    // instead of describing its entries.
    return none ? QStringLiteral("Aún no se ha generado ningún lote.")
                : QStringLiteral("Los últimos lotes generados.");
}

QString chooseListTitle()
{
    return QStringLiteral("Seleccionar archivo CSV");
}

QString listFilter()
{
    // Two semicolons separate the filters of a Qt file dialog. The first one gathers all the list
    // formats, and the dialog starts on it unless told otherwise; the last lets the user pick a
    // file with another extension.
    return QStringLiteral("Listas (*.csv *.xlsx *.ods *.txt);;Archivos CSV (*.csv *.txt);;"
                          "Libros de Excel (*.xlsx);;Hojas de cálculo de LibreOffice (*.ods);;"
                          "Todos los archivos (*)");
}

QString sheetLabel()
{
    return QStringLiteral("Hoja:");
}

// Zero or a negative count gives the sentence without a tally. Otherwise the noun agrees with the
// number: 1 ends in "1 fila omitida" and 3 in "3 filas omitidas".
QString choicesRecalled(qsizetype leftOutRows)
{
    if (leftOutRows <= 0)
        return QStringLiteral("Se recuperaron las opciones de la última vez");
    return QStringLiteral("Se recuperaron las opciones de la última vez: %1 %2")
        .arg(leftOutRows)
        .arg(leftOutRows == 1 ? QStringLiteral("fila omitida") : QStringLiteral("filas omitidas"));
}

QString listSelected(const QString &fileName)
{
    return QStringLiteral("Archivo seleccionado: ") + fileName;
}

QString listIsFolder()
{
    return QStringLiteral("Error al abrir el archivo CSV: es una carpeta");
}

QString listNotAFile()
{
    return QStringLiteral("Error al abrir el archivo CSV: no es un archivo normal (es una "
                          "tubería, un dispositivo o un enlace a uno)");
}

// The line number goes in unchanged, so the caller must already count from 1, as a person does in
// an editor.
QString listUnclosedQuote(qsizetype line)
{
    return QStringLiteral("Error al abrir el archivo CSV: las comillas que se abren en la "
                          "línea %1 no se cierran. Ciérrelas y cargue la lista de nuevo.")
        .arg(line);
}

// `problem` lands in the middle of the sentence and the full stop is added here, so it should be a
// lower-case phrase without one, the form ReportText::workbookProblem() returns.
QString workbookNotOpened(const QString &problem)
{
    return QStringLiteral("Error al abrir el libro: %1.").arg(problem);
}

QString listNotOpened()
{
    return QStringLiteral("Error al abrir el archivo CSV");
}

QString readingList(int percent)
{
    // Zero is a known share and shows "0 %"; only a negative value drops the figure. The last
    // percent sign has no digit after it, so arg() leaves it as text.
    return percent >= 0 ? QStringLiteral("Leyendo la lista… %1 %").arg(percent)
                        : QStringLiteral("Leyendo la lista…");
}

QString automaticColumn()
{
    return QStringLiteral("Automática");
}

QString noColumn()
{
    return QStringLiteral("Ninguna");
}

QString columnNamed(const QString &letters)
{
    return QStringLiteral("columna %1").arg(letters);
}

QString includeRow()
{
    return QStringLiteral("Incluir esta fila");
}

QString leaveOutRow()
{
    return QStringLiteral("Omitir esta fila");
}

// Both texts go in with a single arg() call, which replaces the markers in one pass. A cell value
// that itself contains "%2" is therefore shown as it is, where two chained calls would put the
// column name inside it.
QString includeRowsWith(const QString &value, const QString &column)
{
    return QStringLiteral("Incluir de nuevo las filas con «%1» en «%2»").arg(value, column);
}

QString leaveOutRowsWith(const QString &value, const QString &column)
{
    return QStringLiteral("Omitir las filas con «%1» en «%2»").arg(value, column);
}

QString tableStartsHere()
{
    return QStringLiteral("La tabla empieza en esta línea (encabezado)");
}

QString tableEndsHere()
{
    return QStringLiteral("La tabla termina en esta línea");
}

QString listGivesNone()
{
    return QStringLiteral("La lista no da ningún certificado: revise la columna del nombre.");
}

QString listNextTip()
{
    return QStringLiteral("Primero elija la lista con «Cargar archivo...».");
}

QString certificatesUnit()
{
    return QStringLiteral("certificados");
}

QString continueTip()
{
    return QStringLiteral("Escribe solo los certificados que faltaron al cancelar.");
}

QString showAnotherTip()
{
    return QStringLiteral("Muestra el certificado de otro destinatario.");
}

// Names a field by where its text comes from. previewName() takes such a title, and reads an empty
// one as no field being chosen.
QString fieldTitle(const DesignField &field)
{
    switch (field.source) {
    case DesignField::Source::Name:
        return QStringLiteral("Campo: nombre");
    case DesignField::Source::Column:
        // The label from the list is preferred because users know the column by it. Without one
        // the stored number is shown as it stands; no 1 is added, unlike in columnItem(), which
        // takes an index from 0.
        if (!field.columnLabel.isEmpty())
            return QStringLiteral("Campo: columna «%1»").arg(field.columnLabel);
        return QStringLiteral("Campo: columna %1").arg(field.columnNumber);
    case DesignField::Source::Folio:
        return QStringLiteral("Campo: folio");
    case DesignField::Source::Date:
        return QStringLiteral("Campo: fecha de hoy");
    case DesignField::Source::Qr:
        return QStringLiteral("Campo: código QR firmado");
    case DesignField::Source::Code:
        return QStringLiteral("Campo: código corto");
    }
    // Reached only by a value that matches no enumerator; the result is then a null string.
    return QString();
}

// `column` counts from 0 and is shown from 1, so index 0 without a label reads "Columna 1". With a
// label the index is not used.
QString columnItem(int column, const QString &label)
{
    return label.isEmpty() ? QStringLiteral("Columna %1").arg(column + 1)
                           : QStringLiteral("Columna «%1»").arg(label);
}

QString folioItem()
{
    return QStringLiteral("Folio");
}

QString dateItem()
{
    return QStringLiteral("Fecha de hoy");
}

QString saveDesignTitle()
{
    return QStringLiteral("Guardar diseño");
}

QString openDesignTitle()
{
    return QStringLiteral("Abrir diseño");
}

QString designFilter()
{
    return QStringLiteral("Diseño de certificado (*.json)");
}

// File name and error replace their markers in one pass, so a percent sign followed by a digit in
// the file name stays as typed.
QString designNotSaved(const QString &fileName, const QString &error)
{
    return QStringLiteral("No se pudo guardar el diseño en:\n%1\n%2").arg(fileName, error);
}

QString designBadValue(const QString &key)
{
    return QStringLiteral("El diseño tiene un valor no válido en «%1».").arg(key);
}

QString designNotJson(const QString &detail)
{
    return QStringLiteral("El archivo no es un diseño (JSON): %1").arg(detail);
}

QString designUnreadable(const QString &detail)
{
    return QStringLiteral("No se pudo leer el archivo: %1").arg(detail);
}

// The reason gets a line of its own after the file name, so it can be a whole sentence, like the
// ones designBadValue(), designNotJson() and designUnreadable() build.
QString designNotOpened(const QString &fileName, const QString &reason)
{
    return QStringLiteral("No se pudo abrir el diseño:\n%1\n%2").arg(fileName, reason);
}

QString qrItem()
{
    return QStringLiteral("Código QR firmado");
}

QString codeItem()
{
    return QStringLiteral("Código corto de verificación");
}

// Rounds the side up to whole millimetres: 23.1 becomes 24. Rounding to the nearest would advise
// 23, a box that is still too small.
QString qrBoxTooSmall(double neededMm)
{
    return QStringLiteral("El recuadro del código QR es demasiado pequeño: sus puntos quedarían "
                          "de menos de 0,4 mm y un teléfono no lo leería. Agrándelo hasta unos "
                          "%1 mm de lado.")
        .arg(QString::number(std::ceil(neededMm)));
}

// The same advice without a measure, for a place where the needed side is not at hand or there is
// less room.
QString qrBoxTooSmallNotice()
{
    return QStringLiteral("El recuadro del código QR es demasiado pequeño: agrándelo para que "
                          "sus puntos midan al menos 0,4 mm.");
}

QString fieldCoversTemplate()
{
    return QStringLiteral("El campo tapa parte de la plantilla");
}

QString closeSettings()
{
    return QStringLiteral("Cerrar Información Técnica");
}

QString shortcutKeys(const QString &keys)
{
    return QStringLiteral("Tecla: %1").arg(keys);
}

// The title is put in lower case because it continues a sentence: "Campo: folio" gives "Vista
// previa del certificado, campo: folio". An empty title gives the plain name of the preview.
QString previewName(const QString &fieldTitle)
{
    return fieldTitle.isEmpty()
               ? QStringLiteral("Vista previa del certificado")
               : QStringLiteral("Vista previa del certificado, %1").arg(fieldTitle.toLower());
}

QString signedFieldTooLong()
{
    return QStringLiteral("Un texto del código firmado (nombre, folio, curso o institución) pasa "
                          "de 255 bytes: acórtelo.");
}

// Names every missing label without shortening the list. It expects at least one: with an empty
// list the sentence would have nothing between the colon and the full stop.
QString designColumnsMissing(const QStringList &labels)
{
    return QStringLiteral("La lista no tiene estas columnas del diseño: "
                          "%1. Esos campos quedarán vacíos.")
        .arg(labels.join(QStringLiteral(", ")));
}

QString certificateFolderLine(const QString &folder)
{
    return QStringLiteral("Carpeta de los certificados: ") + folder;
}

QString certificateFolderTitle()
{
    return QStringLiteral("Carpeta de los certificados");
}

QString generateFirstTip()
{
    return QStringLiteral("Primero genere los certificados con «GENERAR».");
}

QString existingCertificatesTitle()
{
    return QStringLiteral("Certificados existentes");
}

QString replace()
{
    return QStringLiteral("Reemplazar");
}

QString saveInNewFolder()
{
    return QStringLiteral("Guardar en una carpeta nueva");
}

QString noNamedRecipient()
{
    return QStringLiteral("La lista no tiene ningún destinatario con nombre.");
}

QString nothingSaved(const QString &folder)
{
    return QStringLiteral("No se pudo guardar ningún certificado en:\n%1").arg(folder);
}

// `names` is one text, already joined and cut to a fair length, in contrast to
// designColumnsMissing(), which joins its own list. ReportText::shortNameList() gives that form.
QString uncoveredNames(const QString &names)
{
    return QStringLiteral("Nombres con caracteres que ninguna fuente instalada "
                          "tiene (se imprimen como un cuadro): %1.")
        .arg(names);
}

// The noun phrase is built first and then placed in the brackets: 1 gives "(1 campo)", 3 gives "(3
// campos)", and 0 also takes the plural.
QString fieldsFromDesign(qsizetype fields)
{
    return QStringLiteral("Campos colocados según el diseño guardado (%1)")
        .arg(fields == 1 ? QStringLiteral("1 campo") : QStringLiteral("%1 campos").arg(fields));
}

// Both numbers are shown as passed, so `percent` must already be on a scale of 0 to 100. The
// percent sign after the second marker is plain text to arg().
QString ruleLineFound(int row, int percent)
{
    return QStringLiteral("Línea para el nombre encontrada en la fila %1 (%2 % del alto)")
        .arg(row)
        .arg(percent);
}

QString imagesUnit()
{
    return QStringLiteral("imágenes");
}

QString rewriteTip()
{
    return QStringLiteral("Escribe otra vez, desde la plantilla y la lista, los certificados que "
                          "faltan o cambiaron.");
}

QString sendByMail()
{
    return QStringLiteral("Enviar por correo");
}

QString checkingBatch()
{
    return QStringLiteral("Comprobando los certificados del lote...");
}

QString goneFromFolder(const QString &names)
{
    return QStringLiteral("Ya no están en la carpeta: %1.").arg(names);
}

QString changedSinceWritten(const QString &names)
{
    return QStringLiteral("Cambiaron después de generarse: %1.").arg(names);
}

// Each entry becomes one line under the heading. An empty list would leave the heading alone, so
// this is for when something failed.
QString notRewritten(const QStringList &lines)
{
    return QStringLiteral("No se pudieron escribir de nuevo:\n") + lines.join(u'\n');
}

QString rewritten(int count)
{
    return QStringLiteral("Certificados escritos de nuevo: %1").arg(count);
}

QString taskFinished()
{
    return QStringLiteral("TAREA FINALIZADA");
}

QString mergeAndDownload()
{
    return QStringLiteral("UNIFICAR Y DESCARGAR");
}

QString nothingToExport()
{
    return QStringLiteral("No hay certificados generados para guardar.");
}

QString chooseExportFolderTitle()
{
    return QStringLiteral("Seleccionar carpeta para guardar certificados");
}

QString folderMissing()
{
    return QStringLiteral("La carpeta seleccionada no existe.");
}

QString exportCancelledArchive(const QString &archive)
{
    return QStringLiteral("Exportación cancelada: no se guardó %1").arg(archive);
}

// Tells how far a cancelled export of separate images got. exportCancelledArchive() has no such
// count, as an archive is reported as one file that was not saved.
QString exportCancelled(int saved, int total)
{
    return QStringLiteral("Exportación cancelada: %1 de %2 imágenes guardadas")
        .arg(saved)
        .arg(total);
}

// Worded to follow "con" in imagesSaved() and imagesPartlySaved(). The 50 and 90 are plain text:
// changing the JPEG quality used by an export does not change them, so both must be edited
// together.
QString quality(bool reduced)
{
    return reduced ? QStringLiteral("compresión máxima (JPEG de calidad 50)")
                   : QStringLiteral("calidad para imprimir (JPEG de calidad 90)");
}

// The count is filled in first, then quality and folder in one pass. A folder whose name holds a
// percent sign and a digit therefore appears untouched.
QString imagesSaved(int saved, const QString &quality, const QString &folder)
{
    return QStringLiteral("Se guardaron %1 imágenes con %2 en:\n%3")
        .arg(saved)
        .arg(quality, folder);
}

// Takes the total as well, for an export in which some images failed: 8 and 10 read "8 de 10
// imágenes". The lines of notSavedLines() can follow it.
QString imagesPartlySaved(int saved, int total, const QString &quality, const QString &folder)
{
    return QStringLiteral("Se guardaron %1 de %2 imágenes con %3 en:\n%4")
        .arg(saved)
        .arg(total)
        .arg(quality, folder);
}

// The two newlines at the start leave a blank line after the message this is added to. Like
// notRewritten(), it makes sense only with at least one failure.
QString notSavedLines(const QStringList &failures)
{
    return QStringLiteral("\n\nNo se pudieron guardar:\n") + failures.join(u'\n');
}

QString nothingSavedImages()
{
    return QStringLiteral("No se pudo guardar ninguna imagen.");
}

QString success()
{
    return QStringLiteral("Éxito");
}

QString warning()
{
    return QStringLiteral("Advertencia");
}

QString imagesSavedStatus()
{
    return QStringLiteral("Imágenes guardadas correctamente");
}

QString exportIncomplete(int saved, int total)
{
    return QStringLiteral("Exportación incompleta: %1 de %2 imágenes guardadas")
        .arg(saved)
        .arg(total);
}

QString readyToGenerate()
{
    return QStringLiteral("Certificados listos para generar");
}

QString closeQuestion()
{
    return QStringLiteral(
        "\n¿Está seguro de que desea cerrar el programa?\nPerderá los datos ingresados.");
}

QString closeTitle()
{
    return QStringLiteral("Salir del programa");
}

QString accept()
{
    return QStringLiteral("Aceptar");
}

QString loadBothFirst()
{
    return QStringLiteral("Por favor, cargue una imagen y un archivo CSV primero.");
}

QString loadTemplateFirst()
{
    return QStringLiteral("Por favor, cargue una imagen primero.");
}

QString loadListFirst()
{
    return QStringLiteral("Por favor, cargue un archivo CSV primero.");
}

QString listNotOpenedForBatch()
{
    return QStringLiteral("No se pudo abrir el archivo CSV.");
}

// Joins all the names given, however many; a caller with a long list has to shorten it before, for
// example to the size the status line can show.
QString poorFits(const QStringList &names)
{
    return QStringLiteral("No caben bien: ") + names.join(QStringLiteral(", "));
}

} // namespace PageText
