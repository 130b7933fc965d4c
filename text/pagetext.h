#ifndef PAGETEXT_H
#define PAGETEXT_H

#include "certificatedesign.h"
#include "paperformat.h"

#include <QString>

// The sentences the window's pages build in code, page by page, as the user
// reads them. The ones a form holds stay in the form.
namespace PageText {

// Both list and template pages.
QString noFileSelected();
QString cancel();

// Page 1.
QString chooseTemplateTitle();
QString templateFilter();
QString templateSelected(const QString &fileName);
// The paper a template of too few dots still prints on, softly.
QString blurredTemplate(const PaperFormat &paper);
QString templateNextTip();
QString openBatchTip();
QString openBatchTitle();
QString recentBatchesTip(bool none);

// Page 2.
QString chooseListTitle();
QString listFilter();
QString listSelected(const QString &fileName);
QString listIsFolder();
QString listNotAFile();
// A quote that opens on `line` and never closes: the list is not taken.
QString listUnclosedQuote(qsizetype line);
QString workbookNotOpened(const QString &problem);
// Before the choice of a workbook's sheet.
QString sheetLabel();
// The same list opened again: "Se recuperaron las opciones de la última vez:
// 2 filas omitidas".
QString choicesRecalled(qsizetype leftOutRows);
QString listNotOpened();
// How far the reading is; a negative share when it is not known.
QString readingList(int percent);
QString automaticColumn();
QString noColumn();
// A column without a label, by its letters.
QString columnNamed(const QString &letters);
QString includeRow();
QString leaveOutRow();
QString includeRowsWith(const QString &value, const QString &column);
QString leaveOutRowsWith(const QString &value, const QString &column);
QString tableStartsHere();
QString tableEndsHere();
QString listGivesNone();
QString listNextTip();

// Page 3.
QString certificatesUnit();
QString continueTip();
QString showAnotherTip();
QString fieldTitle(const DesignField &field);
// The "Agregar campo" menu.
QString columnItem(int column, const QString &label);
QString folioItem();
QString dateItem();
QString saveDesignTitle();
QString openDesignTitle();
QString designFilter();
QString designNotSaved(const QString &fileName, const QString &error);
QString designBadValue(const QString &key);
QString designNotJson(const QString &detail);
QString designUnreadable(const QString &detail);
QString designNotOpened(const QString &fileName, const QString &reason);
QString designColumnsMissing(const QStringList &labels);
// A design with signed codes, which only the command line can sign yet.
QString qrItem();
QString codeItem();
// A signed design whose QR box is too small for modules of 0.4 mm.
QString qrBoxTooSmall(double neededMm);
QString signedFieldTooLong();
QString qrBoxTooSmallNotice();
QString fieldCoversTemplate();
QString closeSettings();
// What a screen reader says of a button's key: "Tecla: Alt+S".
QString shortcutKeys(const QString &keys);
// The design preview as a screen reader names it, with the field chosen.
QString previewName(const QString &fieldTitle);
QString certificateFolderLine(const QString &folder);
QString certificateFolderTitle();
QString generateFirstTip();
QString existingCertificatesTitle();
QString replace();
QString saveInNewFolder();
QString noNamedRecipient();
QString nothingSaved(const QString &folder);
QString uncoveredNames(const QString &names);
// The status bar while a batch runs.
QString fieldsFromDesign(qsizetype fields);
QString ruleLineFound(int row, int percent);

// Page 4.
QString imagesUnit();
QString rewriteTip();
QString sendByMail();
QString checkingBatch();
QString goneFromFolder(const QString &names);
QString changedSinceWritten(const QString &names);
QString notRewritten(const QStringList &lines);
QString rewritten(int count);
QString taskFinished();
QString mergeAndDownload();
QString nothingToExport();
QString chooseExportFolderTitle();
QString folderMissing();
QString exportCancelledArchive(const QString &archive);
QString exportCancelled(int saved, int total);
QString quality(bool reduced);
QString imagesSaved(int saved, const QString &quality, const QString &folder);
QString imagesPartlySaved(int saved, int total, const QString &quality, const QString &folder);
QString notSavedLines(const QStringList &failures);
QString nothingSavedImages();
QString success();
QString warning();
QString imagesSavedStatus();
QString exportIncomplete(int saved, int total);

// The window.
QString readyToGenerate();
QString closeQuestion();
QString closeTitle();
QString accept();
QString loadBothFirst();
QString loadTemplateFirst();
QString loadListFirst();
QString listNotOpenedForBatch();
// Page 3: the names that print below 70 % of the list's usual size.
QString poorFits(const QStringList &names);

} // namespace PageText

#endif // PAGETEXT_H
