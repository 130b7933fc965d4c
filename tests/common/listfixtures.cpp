/*
 * Builds list exports in memory, byte for byte, and pairs them with what reading them should give.
 * The functions in the unnamed namespace fill one Fixture apiece and leave a field at its default
 * where the list has nothing to say about it; all() calls them afresh and returns the results in a
 * fixed order. The Fixture bytes spell accented letters as hex escapes, so the encoding under test
 * does not hang on that of the source. meetingReport() stands apart: it returns bytes alone, so
 * its user holds the expected values.
 */
#include "listfixtures.h"

namespace ListFixtures {

namespace {

// Two quoted fields of the last row hold commas: "Marta Gil, hija" must stay one name and "CEIP
// Sol, Madrid" one centre, or the fields after them would shift. In García the last letter is
// written \x61 because a hex escape takes in the hex digits that follow it: \xADa would be one
// escape.
Fixture googleForms()
{
    Fixture f;
    f.name = QStringLiteral("Google Forms");
    // The sixth column is "Cargo": the usual layout would print it.
    f.bytes = "Marca temporal,Direcci\xC3\xB3n de correo electr\xC3\xB3nico,Nombre completo,DNI,"
              "Centro,Cargo\r\n"
              "2026/11/03 9:14:02 a. m. CET,ana.ruiz@colegio.es,Ana Ruiz Garc\xC3\xAD\x61,"
              "12345678Z,IES Cervantes,Jefe/a de estudios\r\n"
              "2026/11/03 9:20:45 a. m. CET,luis.paz@colegio.es,Luis Paz,23456789X,"
              "IES Cervantes,Profesor\r\n"
              "2026/11/03 10:01:10 a. m. CET,marta@correo.com,\"Marta Gil, hija\",34567890Y,"
              "\"CEIP Sol, Madrid\",Orientadora\r\n";
    f.names = QStringList{"Ana Ruiz García", "Luis Paz", "Marta Gil, hija"};
    f.nameLabels = QStringList{"Nombre completo"};
    f.emailLabel = QString::fromUtf8("Dirección de correo electrónico");
    return f;
}

// The decimal commas in the marks, as in 8,5, are data: splitting there would break the rows. Some
// literals stop right after \xED, since the next letter, a, is a hex digit and would be read as
// part of the escape.
Fixture spanishExcel()
{
    Fixture f;
    f.name = QStringLiteral("Spanish Excel");
    // Semicolons and Windows-1252; the sixth column is the group, "2º A".
    f.bytes = "N\xBA;Apellidos;Nombre;Curso;Correo;Grupo;Nota\r\n"
              "1;Ruiz Garc\xED"
              "a;Ana;2\xBA ESO;ana@ies.es;2\xBA A;8,5\r\n"
              "2;P\xE9rez Le\xF3n;Jos\xE9 Mar\xED"
              "a;2\xBA ESO;jose@ies.es;2\xBA A;7\r\n"
              "3;Castro;Luc\xED"
              "a;2\xBA ESO;lucia@ies.es;2\xBA A;9,25\r\n";
    f.names =
        QStringList{QString::fromUtf8("Ana Ruiz García"),
                    QString::fromUtf8("José María Pérez León"), QString::fromUtf8("Lucía Castro")};
    // The labels follow the order of printing, not that of the columns: Nombre is column 2 and
    // Apellidos column 1, counted from 0, so "Ruiz García;Ana" gives "Ana Ruiz García".
    f.nameLabels = QStringList{"Nombre", "Apellidos"};
    f.emailLabel = QStringLiteral("Correo");
    return f;
}

// The sixth column holds the address, where the tutorial's layout has the full name, so the name
// must come from the first two columns: "Luis" and "Paz Soto" give "Luis Paz Soto". Lines end in a
// bare \n here, not in \r\n.
Fixture gradebook()
{
    Fixture f;
    f.name = QStringLiteral("gradebook, e-mail in F");
    f.bytes = "Nombre,Apellido(s),N\xC3\xBAmero de ID,Instituci\xC3\xB3n,Departamento,"
              "Direcci\xC3\xB3n de correo,Tarea 1 (Real),\xC3\x9Altimo acceso al curso\n"
              "Ana,Ruiz,1001,IES,Lengua,ana@aula.es,8.50,1 d\xC3\xAD\x61s 0 horas\n"
              "Luis,Paz Soto,1002,IES,Lengua,luis@aula.es,6.00,3 horas 2 minutos\n"
              "Eva,Sol,1003,IES,Lengua,eva@aula.es,9.75,Nunca\n";
    f.names = QStringList{"Ana Ruiz", "Luis Paz Soto", "Eva Sol"};
    f.nameLabels = QStringList{"Nombre", "Apellido(s)"};
    f.emailLabel = QString::fromUtf8("Dirección de correo");
    return f;
}

// The host's block has a header of its own with the same name and e-mail labels as the attendees',
// so taking the first line with fitting labels would give the host a certificate.
Fixture attendance()
{
    Fixture f;
    f.name = QStringLiteral("webinar attendance report");
    // A report block, the host, then the attendees: rejoins come back as
    // more lines of the same person, and one who registered did not attend.
    f.bytes = "Informe de asistencia\n"
              "Tema,ID del seminario web,Hora de inicio real,Duraci\xC3\xB3n real (minutos),"
              "Asistentes \xC3\xBAnicos,Total de usuarios,Hora de registro\n"
              "Taller de Excel,812 3456 7890,15/12/2026 09:58,125,5,7,\n"
              "Detalles del anfitri\xC3\xB3n\n"
              "Nombre de usuario (nombre original),Correo electr\xC3\xB3nico,Hora de entrada\n"
              "Organizadora,org@escuela.es,15/12/2026 09:50\n"
              "Detalles del asistente\n"
              "Asisti\xC3\xB3,Nombre de usuario (nombre original),Nombre,Apellido,"
              "Correo electr\xC3\xB3nico,Hora de registro,Hora de entrada,Hora de salida,"
              "Tiempo en la sesi\xC3\xB3n (minutos)\n"
              "S\xC3\xAD,Ana Ruiz,Ana,Ruiz,ana@x.es,01/12/2026 10:00,15/12/2026 10:00,"
              "15/12/2026 10:40,40\n"
              "S\xC3\xAD,Luis Paz,Luis,Paz,luis@x.es,02/12/2026 11:00,15/12/2026 10:01,"
              "15/12/2026 12:00,119\n"
              "S\xC3\xAD,Ana Ruiz,Ana,Ruiz,ana@x.es,01/12/2026 10:00,15/12/2026 10:45,"
              "15/12/2026 12:03,78\n"
              "No,Marta Gil,Marta,Gil,marta@x.es,03/12/2026 09:00,--,--,0\n"
              "S\xC3\xAD,Eva Sol,Eva,Sol,eva@x.es,04/12/2026 08:00,15/12/2026 10:05,"
              "15/12/2026 12:03,118\n"
              "S\xC3\xAD,Luis Paz,Luis,Paz,luis@x.es,02/12/2026 11:00,15/12/2026 12:01,"
              "15/12/2026 12:03,2\n";
    // Names come in order of first appearance, and Marta Gil is among them because no rule leaves
    // her out yet.
    f.names = QStringList{"Ana Ruiz", "Luis Paz", "Marta Gil", "Eva Sol"};
    f.nameLabels = QStringList{"Nombre de usuario (nombre original)"};
    f.emailLabel = QString::fromUtf8("Correo electrónico");
    f.headerLine = 7;
    // The second lines of Ana Ruiz and Luis Paz: same name and address, other times.
    f.repeats = 2;
    f.omitLabel = QString::fromUtf8("Asistió");
    f.omitValue = QStringLiteral("No");
    f.namesAfterOmit = QStringList{"Ana Ruiz", "Luis Paz", "Eva Sol"};
    return f;
}

// The label fields stay empty, as there is no header to take them from, and "marta gil" stays in
// lower case because capitals are fixed only on request.
Fixture oneColumn()
{
    Fixture f;
    f.name = QStringLiteral("one column, no header");
    f.bytes = "Ana Ruiz\nLuis Paz Soto\nmarta gil\nEva de la Sol\n";
    f.names = QStringList{"Ana Ruiz", "Luis Paz Soto", "marta gil", "Eva de la Sol"};
    f.headerLine = -1;
    return f;
}

// The rows cover both ways to a name: the first has an empty F and joins "José" and "Núñez", the
// second has both and F wins with "Dra. Ana Ruiz", the last has F alone.
Fixture seedShaped()
{
    Fixture f;
    f.name = QStringLiteral("seed-shaped");
    // As the tutorial asks: the full name in F, or first name and surname in
    // the first two columns.
    f.bytes = "Nombre,Apellido,Correo,Curso,Fecha,Nombre completo\r\n"
              "Jos\xC3\xA9,N\xC3\xBA\xC3\xB1\x65z,a@b.mx,Excel,2025-03-01,\r\n"
              "Ana,Ruiz,c@d.mx,Excel,2025-03-01,Dra. Ana Ruiz\r\n"
              "Luis,Paz,e@f.mx,Word,2025-03-02,\r\n"
              ",,g@h.mx,,,Lic. Eva Sol\r\n";
    f.names =
        QStringList{QString::fromUtf8("José Núñez"), "Dra. Ana Ruiz", "Luis Paz", "Lic. Eva Sol"};
    // Only the label of F is expected, although rows with an empty F take their name from the
    // first two columns.
    f.nameLabels = QStringList{"Nombre completo"};
    f.emailLabel = QStringLiteral("Correo");
    return f;
}

} // namespace

// Tests pick a fixture by its index in one call and fetch it again in another, so the order must
// be the same in every call.
QList<Fixture> all()
{
    return {googleForms(), spanishExcel(), gradebook(), attendance(), oneColumn(), seedShaped()};
}

QByteArray meetingReport()
{
    // Cells are split by tabs, so the comma inside "15/12/26, 9:58:12" is data. The guest and the
    // phone have empty e-mail and UPN cells, written as tabs in a row, which keep the role in its
    // column. The third section names some of the same people again under a similar header, so
    // reading past the blank line would add them twice.
    const QString text = QString::fromUtf8(
        "1. Resumen\r\n"
        "Título de la reunión\tTaller de evaluación formativa\r\n"
        "Participantes atendidos\t9\r\n"
        "Hora de inicio\t15/12/26, 9:58:12\r\n"
        "Hora de finalización\t15/12/26, 12:03:40\r\n"
        "Duración de la reunión\t2 h 5 min\r\n"
        "\r\n"
        "2. Participantes\r\n"
        "Nombre\tPrimera unión\tÚltima salida\tDuración de la reunión\tCorreo electrónico\t"
        "Id. de participante (UPN)\tRol\r\n"
        "Comité Organizador\t15/12/26, 9:58:12\t15/12/26, 12:03:40\t2 h 5 min\t"
        "comite@escuela.mx\tcomite@escuela.mx\tOrganizador\r\n"
        "Ana Lucía Pérez Soto\t15/12/26, 10:00:02\t15/12/26, 12:01:10\t2 h 1 min\t"
        "ana.perez@escuela.mx\tana.perez@escuela.mx\tAsistente\r\n"
        "Mónica Ríos (Invitado)\t15/12/26, 10:01:15\t15/12/26, 12:00:00\t1 h 58 min\t\t\t"
        "Asistente\r\n"
        "Héctor Gómez (Héctor G.)\t15/12/26, 10:02:00\t15/12/26, 11:40:00\t1 h 38 min\t"
        "hector.gomez@escuela.mx\thector.gomez@escuela.mx\tAsistente\r\n"
        "iPhone de Itzel\t15/12/26, 10:05:00\t15/12/26, 11:00:00\t55 min\t\t\tAsistente\r\n"
        "José Ángel Núñez\t15/12/26, 10:00:30\t15/12/26, 12:03:00\t2 h 2 min\t"
        "jose.nunez@escuela.mx\tjose.nunez@escuela.mx\tAsistente\r\n"
        "Begoña Íñiguez Ruiz\t15/12/26, 10:03:00\t15/12/26, 12:02:00\t1 h 59 min\t"
        "bego.iniguez@escuela.mx\tbego.iniguez@escuela.mx\tAsistente\r\n"
        "Raúl Domínguez\t15/12/26, 10:04:00\t15/12/26, 12:02:00\t1 h 58 min\t"
        "raul.d@escuela.mx\traul.d@escuela.mx\tPresentador\r\n"
        "Sofía Castañeda Lara\t15/12/26, 10:05:00\t15/12/26, 12:03:00\t1 h 58 min\t"
        "sofia.c@escuela.mx\tsofia.c@escuela.mx\tAsistente\r\n"
        "\r\n"
        "3. Actividades en la reunión\r\n"
        "Nombre\tHora de unión\tHora de salida\tDuración\tCorreo electrónico\tRol\r\n"
        "Comité Organizador\t15/12/26, 9:58:12\t15/12/26, 12:03:40\t2 h 5 min\t"
        "comite@escuela.mx\tOrganizador\r\n"
        "Ana Lucía Pérez Soto\t15/12/26, 10:00:02\t15/12/26, 12:01:10\t2 h 1 min\t"
        "ana.perez@escuela.mx\tAsistente\r\n"
        "iPhone de Itzel\t15/12/26, 10:05:00\t15/12/26, 11:00:00\t55 min\t\tAsistente\r\n"
        "Héctor Gómez (Héctor G.)\t15/12/26, 10:02:00\t15/12/26, 10:30:00\t28 min\t"
        "hector.gomez@escuela.mx\tAsistente\r\n"
        "Héctor Gómez (Héctor G.)\t15/12/26, 10:35:00\t15/12/26, 11:40:00\t1 h 5 min\t"
        "hector.gomez@escuela.mx\tAsistente\r\n");
    // The UTF-16 little-endian mark, which tells a reader the byte order of what follows.
    QByteArray bytes("\xFF\xFE");
    // Low byte first, to agree with the mark: ó, U+00F3, becomes F3 00.
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

} // namespace ListFixtures
