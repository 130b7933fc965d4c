#ifndef CERTIFICATEBATCH_H
#define CERTIFICATEBATCH_H

#include "certificatejob.h"
#include "jobwork.h"
#include "jpegencode.h"
#include "jpegquality.h"
#include "recipientlist.h"

#include <QImage>
#include <QMutex>
#include <QObject>
#include <QPoint>
#include <QSet>
#include <QString>

#include <memory>

// One generation run: a certificate per recipient of the list, saved as
// "Certificado_<name>.jpg" in the working directory (or `folder`).
//
// Every name, file name and "_2", "_3" suffix is decided in list order before
// anything is drawn, so the files, their names and the order of the results
// are those of a serial run whatever the number of workers. The template and
// the list come decoded and parsed; each worker draws on a canvas of its own.
//
// Results: Written (fileName, size, modified and quality filled in), Skipped
// (a line that names nobody: EmptyLine, TooFewFields, MissingColumn, NoName)
// or Failed (FolderMissing, FolderNotWritable, DiskFull, EncodeFailed,
// SystemError with the system's words in `detail`; once a save finds the
// folder gone or closed to writing, the certificates after it fail alike
// without being drawn).
class CertificateBatch final : public JobWork
{
public:
    struct Options
    {
        // Decoded once by the intake.
        QImage templateImage;
        // Parsed once by the intake, header line included.
        std::shared_ptr<const RecipientList::Table> list;
        int nameColumn = RecipientList::automaticColumn;
        int jpegQuality = JpegQuality::reduced;
        // Empty: the working directory; the file names in the results then
        // stay relative.
        QString folder;
        // 0: one per core (passed to the job).
        int workers = 0;
        // Empty: the strip encoder when the canvas allows it, else encodeJpeg.
        JpegEncoder encode;
        // Lines an earlier, cancelled run of the same batch already decided:
        // they keep their file names but are neither drawn nor reported again.
        QSet<int> doneLines;
    };

    explicit CertificateBatch(Options options);
    // The batch in a job of its own.
    static std::unique_ptr<CertificateJob> job(Options options, QObject *parent = nullptr);

    JobPlan plan() override;
    void commit(QList<CertificateResult> &group) override;
    void settle() override;

    // The file name of each line of `list` (index = line), empty for a line
    // that gives no certificate: names normalised, "_2", "_3" where two would
    // meet, decided over the whole list.
    static QStringList fileNames(const RecipientList::Table &list, int nameColumn);

    // Whether the latest plan encodes only the rows around each name.
    bool encodesStrips() const;
    // Where the latest plan found the title; (0, 0) before it.
    QPoint titlePosition() const;

private:
    struct Shared;

    const Options m_options;
    mutable QMutex m_mutex;
    // Made on a worker by plan(), read on any thread under m_mutex.
    std::shared_ptr<Shared> m_shared;
};

#endif // CERTIFICATEBATCH_H
