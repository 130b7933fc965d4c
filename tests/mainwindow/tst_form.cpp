#include "testenvironment.h"
#include "ui_mainwindow.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QList>
#include <QMainWindow>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>

#include <memory>

namespace {

// The shared sheets, as the form must carry them byte for byte.
const QHash<QString, QString> &styleFamilies()
{
    static const QHash<QString, QString> families{
        {"TaskButtonStyle",
         "QPushButton {\n            background-color: transparent;\n            border: "
         "none;\n\t\t    color: black;\n            text-align: left;\n\t\t    padding-left: "
         "17px;\n        }\n        QPushButton:pressed,\n        QPushButton:checked {\n      "
         "      background-color: #b9b8b8; /* Color cuando es clickeado y cuando está "
         "chequeado */\ncolor: black;\nborder-radius: 5px;\n        }"},
        {"SettingsButtonStyle",
         "QPushButton {\n    background-color: transparent;\n    border: none;\n\tcolor: "
         "black;\n    text-align: left;\n\tpadding-left: 17px;\n}\nQPushButton:hover "
         "{\n\tbackground-color: #b9b8b8;\n\tborder-radius: 5px;\n\tcolor: "
         "black;\n}\nQPushButton:pressed,\nQPushButton:checked {\n\tbackground-color: #b9b8b8; "
         "/* Color cuando es clickeado y cuando está chequeado */\n\tcolor: "
         "black;\n\tborder-radius: 5px;\n}"},
        {"PageButtonStyle",
         "QPushButton {\n            background-color: transparent;\n            border: 1px "
         "solid #bfbfbf;\n\t\t\tborder-radius: 5px;\n\t\t    color: black;\n            "
         "text-align: center;\n        }\nQPushButton:hover {\n\t\t    background-color: "
         "#cecece;\n\t\t\tborder-radius: 5px;\n}\n        QPushButton:pressed,\n        "
         "QPushButton:checked {\n            background-color: #bfbfbf; /* Color cuando es "
         "clickeado y cuando está chequeado */\ncolor: black;\nborder-radius: 5px;\n        }"},
        {"PageButtonIdleStyle",
         "QPushButton {\n            background-color: #cecece;\n            border: 1px solid "
         "#cecece;\n\t\t\tborder-radius: 5px;\n\t\t    color: black;\n            text-align: "
         "center;\n        }\nQPushButton:hover {\n\t\t    background-color: "
         "#cecece;\n\t\t\tborder-radius: 5px;\n}\n        QPushButton:pressed,\n        "
         "QPushButton:checked {\n            background-color: #cecece; /* Color cuando es "
         "clickeado y cuando está chequeado */\ncolor: black;\nborder-radius: 5px;\n        }"},
        {"CloseButtonStyle",
         "QPushButton {\n            background-color: transparent;\n            border: 0px "
         "solid #565656;\n\t\t\tborder-radius: 8px;\n\t\t    color: black;\n            "
         "text-align: center;\n        }\nQPushButton:hover {\n\t\t    background-color: "
         "transparent;\n\t\t\tborder-radius: 8px;\n}\n        QPushButton:pressed,\n        "
         "QPushButton:checked {\n            background-color: transparent; /* Color cuando "
         "es clickeado y cuando está chequeado */\ncolor: black;\nborder-radius: 8px;\n        "
         "}"},
        {"OptionCheckStyle",
         "QCheckBox\n{\n\tcolor: #565656;\n}\n\nQCheckBox::indicator::unchecked\n{\n\tborder-"
         "radius: 3px;\n\timage : url(:/Imageres/uncheckedw.png);\n\tbackground-color : "
         "#cecece;\n\tcolor: #565656;\n}\n\nQCheckBox::indicator::checked\n{\n\timage : "
         "url(:/Imageres/check.png);\n\tbackground-color : #5f5f5f;\n\tborder-radius: "
         "3px;\n\tcolor: #565656;\n}"},
        {"TutorialCheckStyle",
         "QCheckBox\n{\n    background-color: transparent;\n\tcolor: "
         "#565656;\n}\n\nQCheckBox::indicator::unchecked\n{\n\tborder-radius: 3px;\n\timage : "
         "url(:/Imageres/uncheckedw.png);\n\tbackground-color : #cecece;\n\tcolor: "
         "#565656;\n}\n\nQCheckBox::indicator::checked\n{\n\timage : "
         "url(:/Imageres/check.png);\n\tbackground-color : #5f5f5f;\n\tborder-radius: "
         "3px;\n\tcolor: #565656;\n}"},
        {"CaptionStyle", "background-color: transparent;\ncolor: #565656;;"},
        {"PreviewTextStyle", "background-color: transparent;\ncolor: #565656;"},
        {"TitleStyle", "background-color: transparent;\ncolor: #464646;"},
        {"DarkTextStyle", "background-color: transparent;\ncolor: black;"},
        {"DateStyle", "background-color: transparent;\ncolor: #2e2e2e;"},
    };
    return families;
}

// A family name stands for its literal; anything else is the literal itself.
QString resolveSheet(const QString &sheet)
{
    return styleFamilies().value(sheet, sheet);
}

// The welcome instructions: an introduction, then eight numbered steps.
QString instructionsHtml()
{
    const QStringList steps{
        "En un programa de terceros, realice su plantilla de su certificado o diploma y "
        "guárdelo en formato de imagen. (Los formatos aceptados son JPG, PNG y JPEG). Tome en "
        "cuenta que debe guardar su imagen en una RESOLUCIÓN OBLIGATORIA de 3508 x 2481 "
        "píxeles. (En caso de no tener una plantilla, puede descargar el ejemplar que se "
        "muestra en el apartado de Cargar plantilla)",
        "Una vez obtenida su imagen, prepare su archivo de datos, de preferencia "
        "&quot;Excel&quot;, y verifique que los nombres completos de los asistentes y/o alumnos "
        "estén en la sexta columna (columna F en Excel), o bien los nombres en la primera "
        "columna y los apellidos en la segunda (columnas A y B), para que ORVI BREVANTO pueda "
        "concatenar los datos correctamente. Si los nombres están en otra columna, podrá "
        "elegirla en &quot;Columna del nombre&quot; al cargar el archivo.",
        "Una vez tenga su archivo de Excel, guárdelo en formato CSV con delimitación UTF-8 por "
        "comas, (CSV UTF-8), esto para evitar errores y obtener una mejor lectura de los datos.",
        "Una vez tenga su plantilla y su archivo CSV UTF-8 delimitado, en ORVI BREVANTO suba "
        "primero su imagen de certificado y seleccione &quot;Siguiente&quot;.",
        "Luego seleccione su archivo CSV que delimitó en UTF-8 y la tabla se debe mostrar "
        "dentro de ORVI BREVANTO tal cual lo guardó, cumpliendo que tenga una sexta columna "
        "(columna F) que muestre los nombres completos con nombre(s) y apellido(s), o los "
        "nombres y apellidos en las dos primeras columnas. Si los nombres están en otra "
        "columna, elíjala en &quot;Columna del nombre&quot;, junto a la tabla: la tabla marca "
        "la columna que se imprimirá y la línea bajo ella dice cuántos certificados se "
        "generarán. Después, seleccione &quot;Siguiente&quot;.",
        "Una vez todo listo, seleccione &quot;Generar&quot; y espere a que el asistente lo "
        "envíe al siguiente apartado. (Nota: al generar los certificados en segundo plano, el "
        "programa puede dejar de responder temporalmente dependiendo de la demanda de sus "
        "archivos generados, este inconveniente se resolverá en la versión 1.1.2025).",
        "Una vez generados sus certificados, si todo se generó de forma correcta, y el "
        "asistente le muestre el último apartado, seleccione la opción &quot;Generar "
        "Todo&quot;, y se le mostrará un cuadro de diálogo, en ese cuadro de diálogo, "
        "seleccione dónde desea guardar sus certificados en formato de imagen y después en la "
        "ventana emergente seleccione &quot;Guardar&quot;.",
        QStringLiteral("Una vez guardado, se le mostrarán 2 avisos, de que sus certificados se "
                       "generaron con éxito en formato de imagen") +
            " y que el asistente ha sido finalizado y puede cerrar el programa con seguridad.",
    };
    QStringList anchors;
    for (int i = 0; i < steps.size(); ++i)
        anchors << QString("<a><b>%1.</b> %2</a>").arg(i + 1).arg(steps.at(i));
    return "<html><head/><body>"
           "<a>Primero entendamos cómo usar ORVI BREVANTO y cómo funciona:</a>"
           "<hr>" +
           anchors.join("<br/>") + "<br><hr></body></html>";
}

struct WidgetRow
{
    QString name;
    QString className;
    QString parent;
    QRect geometry;       // null: placed by the main window
    int pointSize;        // 0: the form sets no font
    bool normalWeight;    // the font sets weight Normal explicitly
    QString sheet;        // family name or literal
    QVariant text;        // QString exact, QRegularExpression for our own wording
    QVariantMap settings; // Qt properties the form sets
    QString resource;     // icon of a button, pixmap of a label
};

QVariant align(Qt::Alignment a)
{
    return QVariant::fromValue(a);
}

// Every widget of the form, parents before children, siblings in creation order.
const QList<WidgetRow> &formWidgets()
{
    static const QList<WidgetRow> rows = [] {
        const QVariant center = align(Qt::AlignCenter);
        const QVariant leftVCenter = align(Qt::AlignLeft | Qt::AlignVCenter);
        const QSize icon14(14, 14);
        const QSize icon16(16, 16);
        const QString white = "background-color: white;";
        const QVariantMap taskIdle{{"enabled", false}, {"checked", false}, {"iconSize", icon16}};
        const QVariantMap spinner{{"scaledContents", true}, {"alignment", center}, {"margin", 2}};
        const QVariantMap centered{{"alignment", center}};
        const QVariantMap option{{"enabled", false}, {"checked", true}, {"iconSize", icon14}};
        const QVariantMap proText{
            {"scaledContents", false}, {"alignment", leftVCenter}, {"wordWrap", true}};
        const QVariantMap proIcon{
            {"scaledContents", true}, {"alignment", leftVCenter}, {"wordWrap", true}};
        const QString tick = ":/Imageres/checked.png";
        const QString gif = ":/Imageres/cupertino_activity.gif";

        // clang-format off
        return QList<WidgetRow>{
        {"centralwidget", "QWidget", "MainWindow", {}, 0, false, "", {}, {}, ""},

        {"WidgetPreview", "QWidget", "centralwidget", {0, 0, 240, 700}, 0, false,
         "background-color: qlineargradient(spread:pad, x1:0, y1:1, x2:0, y2:0, stop:0 "
         "rgba(150, 63, 0, 128), stop:0.815642 rgba(255, 255, 255, 255));", {}, {}, ""},
        {"MainLogo", "QLabel", "WidgetPreview", {30, 20, 180, 28}, 0, false,
         "border: none;\nbackground: transparent;", QString(), {{"scaledContents", true}},
         ":/Imageres/logoexpanded.png"},
        {"FrameLabelTxt", "QLabel", "WidgetPreview", {20, 135, 171, 20}, 9, true,
         "CaptionStyle", "Administrador", {}, ""},
        {"MessageTask", "QPushButton", "WidgetPreview", {9, 160, 220, 30}, 8, false,
         "TaskButtonStyle", "  Generar certificados", taskIdle, ":/Imageres/generateai.png"},
        {"LoadImageTask", "QPushButton", "WidgetPreview", {9, 160, 220, 30}, 8, false,
         "TaskButtonStyle", "  Cargar plantilla",
         {{"enabled", false}, {"checkable", true}, {"checked", true}, {"iconSize", icon16}},
         ":/Imageres/cert.png"},
        {"LabelDayMonthTxt", "QLabel", "WidgetPreview", {20, 95, 170, 25}, 12, true,
         "DateStyle", "numberMonth()", {}, ""},
        {"LabelDayTxt", "QLabel", "WidgetPreview", {20, 70, 130, 25}, 13, true,
         "DarkTextStyle", "currentDay()", {}, ""},
        {"LoadFileTask", "QPushButton", "WidgetPreview", {9, 160, 220, 30}, 8, false,
         "TaskButtonStyle", "  Cargar archivo CSV", taskIdle, ":/Imageres/file.png"},
        {"MailTask", "QPushButton", "WidgetPreview", {9, 160, 220, 30}, 8, false,
         "TaskButtonStyle", "  Comprimir y descargar", taskIdle, ":/Imageres/download.png"},
        {"FinishedTask", "QPushButton", "WidgetPreview", {9, 160, 220, 30}, 8, false,
         "TaskButtonStyle", "  Finalizado", taskIdle, tick},
        {"cupertinostart", "QLabel", "WidgetPreview", {80, 235, 25, 25}, 9, true,
         "TitleStyle", QString(), spinner, gif},
        {"AdviseStart", "QLabel", "WidgetPreview", {108, 238, 111, 20}, 9, true,
         "CaptionStyle", "Espere...", {}, ""},
        {"FrameLabelSetting", "QLabel", "WidgetPreview", {20, 340, 171, 20}, 9, true,
         "CaptionStyle", "Preferencias", {}, ""},
        {"SettingsPBtn", "QPushButton", "WidgetPreview", {9, 365, 220, 30}, 8, false,
         "SettingsButtonStyle", "  Información Técnica",
         {{"enabled", true}, {"focusPolicy", QVariant::fromValue(Qt::NoFocus)},
          {"checkable", false}, {"checked", false}, {"iconSize", icon16}},
         ":/Imageres/settings.png"},

        {"PaginaUno", "QWidget", "centralwidget", {240, 0, 960, 700}, 0, false, white, {}, {}, ""},
        {"SubTitleLabelTxt", "QLabel", "PaginaUno", {20, 20, 480, 20}, 9, true, "TitleStyle",
         "CARGAR IMAGEN DE CERTIFICADO - RESOLUCIÓN OBLIGATORIA (3508 x 2481)", {}, ""},
        {"LoadCertButton", "QPushButton", "PaginaUno", {20, 45, 135, 25}, 9, false,
         "PageButtonStyle", "Cargar archivo...", {}, ""},
        {"CertBoxPreview", "QGroupBox", "PaginaUno", {20, 85, 920, 530}, 9, false, "",
         "Vista previa del archivo", {{"flat", false}, {"checkable", false}}, ""},
        {"CertPreview", "QLabel", "CertBoxPreview", {105, 30, 720, 490}, 9, true,
         "PreviewTextStyle", QString(),
         {{"textFormat", QVariant::fromValue(Qt::AutoText)}, {"scaledContents", true}}, ""},
        {"FileMessage", "QLabel", "PaginaUno", {160, 47, 780, 20}, 9, true, "CaptionStyle",
         "Ningún archivo seleccionado", {}, ""},
        {"PaginaUnoNextPageButton", "QPushButton", "PaginaUno", {830, 635, 110, 25}, 9, false,
         "PageButtonStyle", "Siguiente", {}, ""},
        {"HelpTemplate", "QPushButton", "PaginaUno", {20, 635, 260, 25}, 9, false,
         "PageButtonStyle", " No tengo una plantilla (Obtener ayuda)",
         {{"iconSize", QSize(15, 15)}}, ":/Imageres/info.png"},

        {"PaginaDos", "QWidget", "centralwidget", {240, 0, 960, 700}, 0, false, white, {}, {}, ""},
        {"SubTitleLabelTxt_2", "QLabel", "PaginaDos", {20, 20, 441, 20}, 9, true, "TitleStyle",
         "CARGAR ARCHIVO CSV DE CORREOS", {}, ""},
        {"LoadCSVButton", "QPushButton", "PaginaDos", {20, 45, 135, 25}, 9, false,
         "PageButtonStyle", "Cargar archivo...", {}, ""},
        {"CSVFileMessage", "QLabel", "PaginaDos", {160, 47, 780, 20}, 9, true, "CaptionStyle",
         "Ningún archivo seleccionado", {}, ""},
        {"PaginaDosNextPageButton", "QPushButton", "PaginaDos", {830, 635, 110, 25}, 9, false,
         "PageButtonStyle", "Siguiente", {}, ""},
        {"CSVTable", "QTableView", "PaginaDos", {20, 110, 920, 465}, 9, false, "", {},
         {{"enabled", true},
          {"editTriggers", QVariant::fromValue(
                               QAbstractItemView::EditTriggers(QAbstractItemView::NoEditTriggers))},
          {"showGrid", true}, {"gridStyle", QVariant::fromValue(Qt::DashLine)}},
         ""},
        {"PaginaDosBackPageButton", "QPushButton", "PaginaDos", {705, 635, 110, 25}, 9, false,
         "PageButtonStyle", "Volver", {}, ""},
        {"NameColumnLabel", "QLabel", "PaginaDos", {20, 80, 130, 22}, 9, true, "CaptionStyle",
         "Columna del nombre:", {}, ""},
        {"NameColumnChoice", "QComboBox", "PaginaDos", {150, 79, 320, 24}, 9, false,
         "QComboBox {\n            background-color: transparent;\n            border: 1px solid "
         "#bfbfbf;\n            border-radius: 5px;\n            color: black;\n            "
         "padding-left: 6px;\n        }\nQComboBox:hover {\n            background-color: "
         "#eeeeee;\n}",
         {}, {{"currentText", "Automática"}, {"count", 1}}, ""},
        {"CSVSummary", "QLabel", "PaginaDos", {20, 580, 920, 50}, 9, true, "TitleStyle",
         QString(), {{"wordWrap", true}, {"textFormat", QVariant::fromValue(Qt::PlainText)}}, ""},

        {"PaginaTres", "QWidget", "centralwidget", {240, 0, 960, 700}, 0, false, white, {}, {}, ""},
        {"SubTitleLabelTxt_4", "QLabel", "PaginaTres", {20, 20, 441, 20}, 9, true, "TitleStyle",
         "GENERAR CERTIFICADOS", {}, ""},
        {"PaginaTresNextPageButton", "QPushButton", "PaginaTres", {830, 635, 110, 25}, 9, false,
         "PageButtonIdleStyle", "Siguiente", {{"enabled", false}}, ""},
        {"GenerateCertsClick", "QPushButton", "PaginaTres", {425, 200, 110, 25}, 9, false,
         "PageButtonStyle", "GENERAR", {}, ""},
        {"SubTitleLabelTxt_7", "QLabel", "PaginaTres", {260, 150, 440, 20}, 9, true, "TitleStyle",
         "<html><head/><body><p>PARA GENERAR LOS CERTIFICADOS, DÉ CLIC A "
         "&quot;GENERAR&quot;</p></body></html>", centered, ""},
        {"SubTitleLabelTxt_9", "QLabel", "PaginaTres", {260, 380, 440, 20}, 9, true, "TitleStyle",
         "<html><head/><body><p>(El siguiente apartado será mostrado una vez generados los "
         "certificados)</p></body></html>", centered, ""},
        {"LOG", "QLabel", "PaginaTres", {25, 260, 911, 20}, 9, true, "TitleStyle",
         "Aviso: Al generar los certificados, esto puede hacer que el programa no responda "
         "temporalmente debido a la generación de archivos", centered, ""},
        {"CertGeneratePreview", "QLabel", "PaginaTres", {320, 405, 320, 226}, 0, false,
         "background-color: transparent;\nborder: 1px solid #d9d9d9;", "", centered, ""},
        {"PaginaTresBackPageButton", "QPushButton", "PaginaTres", {705, 635, 110, 25}, 9, false,
         "PageButtonStyle", "Volver", {}, ""},

        {"PaginaCuatro", "QWidget", "centralwidget", {240, 0, 960, 700}, 0, false, white, {}, {},
         ""},
        {"SubTitleLabelTxt_5", "QLabel", "PaginaCuatro", {20, 20, 441, 20}, 9, true,
         "TitleStyle", "UNIFICAR Y DESCARGAR", {}, ""},
        {"PaginaCuatroNextPageButton", "QPushButton", "PaginaCuatro", {830, 635, 110, 25}, 9,
         false, "PageButtonIdleStyle", "Finalizado", {{"enabled", false}}, ""},
        {"ZIPCerts", "QPushButton", "PaginaCuatro", {20, 80, 140, 25}, 9, false,
         "PageButtonStyle", "GENERAR TODO", {{"enabled", true}}, ""},
        {"MessageSender", "QLabel", "PaginaCuatro", {260, 360, 440, 20}, 9, true, "TitleStyle",
         "<html><head/><body><p>Preparando todo...</p></body></html>", centered, ""},
        {"cupertinoloader_3", "QLabel", "PaginaCuatro", {470, 330, 25, 25}, 9, true,
         "TitleStyle", QString(), spinner, gif},
        {"MessageSender_2", "QLabel", "PaginaCuatro", {155, 350, 650, 20}, 9, true, "TitleStyle",
         "<html><head/><body><p>CERTIFICADOS GENERADOS, YA PUEDE CERRAR EL "
         "PROGRAMA</p></body></html>", centered, ""},
        {"PaginaCuatroNewBatchButton", "QPushButton", "PaginaCuatro", {705, 635, 110, 25}, 9,
         false, "PageButtonStyle", "Nuevo lote", {}, ""},

        {"SettingsPanel", "QWidget", "centralwidget", {1200, 0, 960, 700}, 0, false, "", {}, {},
         ""},
        {"SettingsSubTitle", "QLabel", "SettingsPanel", {50, 20, 440, 20}, 9, true, "TitleStyle",
         "INFORMACIÓN TÉCNICA", {}, ""},
        {"CloseSettings", "QPushButton", "SettingsPanel", {18, 20, 20, 20}, 9, false,
         "CloseButtonStyle", QString(), {{"iconSize", QSize(17, 17)}}, ":/Imageres/start.png"},
        {"NotifyUpdate", "QCheckBox", "SettingsPanel", {20, 55, 900, 20}, 0, false,
         "OptionCheckStyle",
         "Comprobar actualizaciones automáticamente al iniciar (Opción activada por defecto)",
         option, ""},
        {"CompressFiles", "QCheckBox", "SettingsPanel", {20, 85, 900, 20}, 0, false,
         "OptionCheckStyle", "Maximizar compresión de archivos (Opción activada por defecto)",
         {{"enabled", true}, {"checked", true}, {"iconSize", icon14}}, ""},
        {"FileCompat", "QCheckBox", "SettingsPanel", {20, 115, 900, 20}, 0, false,
         "OptionCheckStyle",
         "Aceptar retrocompatibilidad de archivos CSV de terceros (Esto mejora la "
         "codificación de archivos) [Opción activada por defecto]",
         {{"enabled", false}, {"checkable", true}, {"checked", true}, {"iconSize", icon14}},
         ""},
        {"AboutSubTitle", "QLabel", "SettingsPanel", {20, 455, 440, 20}, 9, true, "TitleStyle",
         "ACERCA DE", {}, ""},
        {"MainLogoEnt", "QLabel", "SettingsPanel", {805, 630, 140, 35}, 9, true,
         "background-color: transparent;\ncolor: #1c1c1c;", QString(),
         {{"scaledContents", true}}, ":/Imageres/logobrandb.png"},
        {"CodeNameProgram", "QLabel", "SettingsPanel", {20, 615, 360, 25}, 12, true,
         "background-color: transparent;\ncolor: qlineargradient(spread:pad, x1:0.123, "
         "y1:0.852273, x2:0.877173, y2:0.216, stop:0 rgba(0, 0, 0, 255), stop:1 "
         "rgba(37, 37, 37, 255));",
         "<html><head/><body><p>ORVI BREVANTO</p></body></html>", {}, ""},
        {"VersionProgram", "QLabel", "SettingsPanel", {20, 640, 780, 20}, 9, true,
         "background-color: transparent;\ncolor: #545454;",
         "<html><head/><body><p>V1.0.2025</p></body></html>", {}, ""},
        // Plain paragraphs on separate lines, no markup, naming the owner.
        {"BetaMessage", "QLabel", "SettingsPanel", {20, 485, 915, 112}, 9, true,
         "PreviewTextStyle", QRegularExpression("^[^<>]*ORVI[^<>]*\\n[^<>]+\\n[^<>]+$"),
         {{"alignment", leftVCenter}, {"wordWrap", true}}, ""},

        {"WelcomeAssistant", "QWidget", "centralwidget", {0, 0, 1200, 700}, 0, false, "", {}, {},
         ""},
        {"WelcomeTitle", "QLabel", "WelcomeAssistant", {420, 28, 360, 20}, 13, false,
         "DarkTextStyle", "Le damos la bienvenida a ORVI BREVANTO", centered, ""},
        {"SubTitleWelcome", "QLabel", "WelcomeAssistant", {20, 70, 1155, 20}, 10, false,
         "DarkTextStyle",
         "ORVI BREVANTO es una herramienta educativa que le permitirá generar un sinfín de "
         "certificados y/o diplomas, ya sea para alumnos o asistentes de videoconferencias.",
         centered, ""},
        {"InstructionsFirstTime", "QLabel", "WelcomeAssistant", {20, 110, 1155, 320}, 10, false,
         "DarkTextStyle", instructionsHtml(), proText, ""},
        {"SubTitlePros", "QLabel", "WelcomeAssistant", {20, 445, 1155, 15}, 10, false,
         "DarkTextStyle", "Ventajas de usar ORVI BREVANTO", proText, ""},
        {"Pro1Text", "QLabel", "WelcomeAssistant", {40, 478, 730, 18}, 9, false,
         "DarkTextStyle",
         "Ahorro de tiempo en crear más de 100 certificados en menos de 30 segundos", proText,
         ""},
        {"Pro1Icon", "QLabel", "WelcomeAssistant", {20, 480, 15, 15}, 10, false,
         "DarkTextStyle", QString(), proIcon, tick},
        {"Pro2Icon", "QLabel", "WelcomeAssistant", {20, 505, 15, 15}, 10, false,
         "DarkTextStyle", QString(), proIcon, tick},
        // One plain sentence: an AI engine, PDF files, one ZIP folder.
        {"Pro2Text", "QLabel", "WelcomeAssistant", {40, 504, 1130, 18}, 9, false,
         "DarkTextStyle",
         QRegularExpression("^(?=.*inteligencia artificial)(?=.*PDF)(?=.*ZIP)[^<>\\n]+$"),
         proText, ""},
        {"CloseTutorial", "QPushButton", "WelcomeAssistant", {1040, 650, 135, 25}, 9, false,
         "PageButtonStyle", "Comenzar", {}, ""},
        {"FinishTextStartup", "QLabel", "WelcomeAssistant", {20, 630, 735, 46}, 9, false,
         "DarkTextStyle",
         "Ahora que ya entendió el uso de ORVI BREVANTO, haga clic en \"Comenzar\" para "
         "cerrar el tutorial y seguir con el programa. De lo contrario, si ya está "
         "familiarizado con el funcionamiento de ORVI BREVANTO seleccione la casilla \"No "
         "volver a mostrar\" y seleccione \"Comenzar\"",
         proText, ""},
        {"DontShowTutorial", "QCheckBox", "WelcomeAssistant", {775, 652, 260, 20}, 0, false,
         "TutorialCheckStyle", "No volver a mostrar el tutorial de bienvenida",
         {{"enabled", true}, {"checked", false}, {"iconSize", icon14}}, ""},
        {"Pro3Icon", "QLabel", "WelcomeAssistant", {20, 530, 15, 15}, 10, false,
         "DarkTextStyle", QString(), proIcon, tick},
        {"Pro3Text", "QLabel", "WelcomeAssistant", {40, 529, 1135, 18}, 9, false,
         "DarkTextStyle", "Actualizaciones automáticas de por vida", proText, ""},
        {"Pro4Icon", "QLabel", "WelcomeAssistant", {20, 555, 15, 15}, 10, false,
         "DarkTextStyle", QString(), proIcon, tick},
        {"Pro4Text", "QLabel", "WelcomeAssistant", {40, 554, 1135, 18}, 9, false,
         "DarkTextStyle", "Fácil de usar en pocos clics", proText, ""},
        {"BackgroundAnim", "QLabel", "WelcomeAssistant", {0, 0, 1200, 700}, 13, false,
         "background-color: qlineargradient(spread:pad, x1:1, y1:0, x2:1, y2:1, stop:0 "
         "rgba(203, 203, 203, 255), stop:0.351955 rgba(255, 255, 255, 255), stop:1 "
         "rgba(255, 255, 255, 255));\ncolor: black;",
         QString(), {{"scaledContents", false}, {"alignment", center}}, ""},

        {"statusBar", "QStatusBar", "MainWindow", {}, 0, false, "", {}, {{"toolTip", QString()}},
         ""},
        };
        // clang-format on
    }();
    return rows;
}

QImage iconImage(const QIcon &icon, const QSize &size)
{
    return icon.pixmap(size).toImage();
}

// The named widgets of a parent in the order of its children list, which
// raise() reorders: first is bottom, last is top.
QStringList namedChildWidgets(const QWidget *parent)
{
    QStringList names;
    for (const QObject *child : parent->children()) {
        if (child->isWidgetType() && !child->objectName().isEmpty() &&
            !child->objectName().startsWith("qt_"))
            names << child->objectName();
    }
    return names;
}

} // namespace

class tst_Form : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void widgets_data();
    void widgets();
    void noUnlistedWidgets();
    void stacking_data();
    void stacking();
    void window();

private:
    std::unique_ptr<QMainWindow> m_window;
    Ui::MainWindow m_ui;
};

void tst_Form::initTestCase()
{
    m_window = std::make_unique<QMainWindow>();
    m_ui.setupUi(m_window.get());
}

void tst_Form::widgets_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<int>("pointSize");
    QTest::addColumn<bool>("normalWeight");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QVariant>("text");
    QTest::addColumn<QVariantMap>("settings");
    QTest::addColumn<QString>("resource");

    for (const WidgetRow &row : formWidgets()) {
        QTest::newRow(qPrintable(row.name))
            << row.className << row.parent << row.geometry << row.pointSize << row.normalWeight
            << resolveSheet(row.sheet) << row.text << row.settings << row.resource;
    }
}

void tst_Form::widgets()
{
    QFETCH(QString, className);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(int, pointSize);
    QFETCH(bool, normalWeight);
    QFETCH(QString, sheet);
    QFETCH(QVariant, text);
    QFETCH(QVariantMap, settings);
    QFETCH(QString, resource);

    const QString name = QTest::currentDataTag();
    const QList<QWidget *> found = m_window->findChildren<QWidget *>(name);
    QCOMPARE(found.size(), 1);
    QWidget *widget = found.first();

    QCOMPARE(widget->metaObject()->className(), className);
    QVERIFY(widget->parentWidget());
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    if (!geometry.isNull())
        QCOMPARE(widget->geometry(), geometry);

    const QFont font = widget->font();
    if (pointSize == 0) {
        QVERIFY(!widget->testAttribute(Qt::WA_SetFont));
    } else {
        QVERIFY(widget->testAttribute(Qt::WA_SetFont));
        QCOMPARE(font.pointSize(), pointSize);
        QCOMPARE(bool(font.resolveMask() & QFont::WeightResolved), normalWeight);
        QCOMPARE(font.weight(), QFont::Normal);
        QCOMPARE(font.resolveMask() & (QFont::FamilyResolved | QFont::FamiliesResolved), 0u);
    }

    QCOMPARE(widget->styleSheet(), sheet);

    const char *textProperty = qobject_cast<QGroupBox *>(widget) ? "title" : "text";
    if (text.userType() == QMetaType::QRegularExpression) {
        const QString actual = widget->property(textProperty).toString();
        const QRegularExpression pattern = text.toRegularExpression();
        QVERIFY2(pattern.match(actual).hasMatch(), qPrintable(actual));
    } else if (text.isValid()) {
        QCOMPARE(widget->property(textProperty).toString(), text.toString());
    }

    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        QCOMPARE(widget->property(qPrintable(it.key())), it.value());

    if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        if (resource.isEmpty()) {
            QVERIFY(button->icon().isNull());
        } else {
            const QImage expected = iconImage(QIcon(resource), button->iconSize());
            QVERIFY2(!expected.isNull(), qPrintable(resource));
            QCOMPARE(iconImage(button->icon(), button->iconSize()), expected);
        }
    } else if (auto *label = qobject_cast<QLabel *>(widget)) {
        // retranslateUi's empty text must not have cleared the picture.
        if (resource.isEmpty()) {
            QVERIFY(label->pixmap().isNull());
        } else {
            const QImage expected = QPixmap(resource).toImage();
            QVERIFY2(!expected.isNull(), qPrintable(resource));
            QCOMPARE(label->pixmap().toImage(), expected);
        }
    } else {
        QVERIFY(resource.isEmpty());
    }
}

void tst_Form::noUnlistedWidgets()
{
    QStringList listed;
    for (const WidgetRow &row : formWidgets())
        listed << row.name;
    QStringList actual;
    for (const QWidget *widget : m_window->findChildren<QWidget *>()) {
        if (!widget->objectName().isEmpty() && !widget->objectName().startsWith("qt_"))
            actual << widget->objectName();
    }
    listed.sort();
    actual.sort();
    QCOMPARE(actual, listed);
}

void tst_Form::stacking_data()
{
    QTest::addColumn<QStringList>("bottomToTop");

    QTest::newRow("centralwidget")
        << QStringList{"PaginaCuatro", "WidgetPreview",    "PaginaTres",   "PaginaDos",
                       "PaginaUno",    "WelcomeAssistant", "SettingsPanel"};
    QTest::newRow("WelcomeAssistant") << QStringList{
        "BackgroundAnim", "WelcomeTitle",  "SubTitleWelcome",   "InstructionsFirstTime",
        "SubTitlePros",   "Pro1Text",      "Pro1Icon",          "Pro2Icon",
        "Pro2Text",       "CloseTutorial", "FinishTextStartup", "DontShowTutorial",
        "Pro3Icon",       "Pro3Text",      "Pro4Icon",          "Pro4Text"};

    // Nothing is raised inside these, so later siblings lie above earlier ones.
    for (const char *parent : {"WidgetPreview", "PaginaUno", "CertBoxPreview", "PaginaDos",
                               "PaginaTres", "PaginaCuatro", "SettingsPanel"}) {
        QStringList created;
        for (const WidgetRow &row : formWidgets()) {
            if (row.parent == QLatin1String(parent))
                created << row.name;
        }
        QTest::newRow(parent) << created;
    }
}

void tst_Form::stacking()
{
    QFETCH(QStringList, bottomToTop);

    const auto *parent = m_window->findChild<QWidget *>(QTest::currentDataTag());
    QVERIFY(parent);
    QCOMPARE(namedChildWidgets(parent), bottomToTop);
}

void tst_Form::window()
{
    QMainWindow *window = m_window.get();
    const QSize fixed(1200, 700);

    QCOMPARE(window->objectName(), QString("MainWindow"));
    QCOMPARE(window->size(), fixed);
    QCOMPARE(window->minimumSize(), fixed);
    QCOMPARE(window->maximumSize(), fixed);
    QCOMPARE(window->sizeIncrement(), fixed);
    QCOMPARE(window->baseSize(), fixed);
    QCOMPARE(window->styleSheet(), QString("background-color: white;"));
    QVERIFY(window->windowTitle().contains("ORVI BREVANTO"));
    QVERIFY(window->windowTitle().contains("V1.0.2025"));

    const QSize iconSize(32, 32);
    const QImage expectedIcon = iconImage(QIcon(":/Imageres/mainico.ico"), iconSize);
    QVERIFY(!expectedIcon.isNull());
    QCOMPARE(iconImage(window->windowIcon(), iconSize), expectedIcon);

    QCOMPARE(window->centralWidget(), m_ui.centralwidget);
    QCOMPARE(window->statusBar(), m_ui.statusBar);
}

BREVANTO_TEST_MAIN(tst_Form)

#include "tst_form.moc"
