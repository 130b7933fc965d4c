#ifndef SAVEFILE_H
#define SAVEFILE_H

#include <QFile>
#include <QString>

#include <memory>

class QTemporaryFile;

// A file written under a temporary name in its own folder and renamed over
// its final name only by commit(): until then, and after any failure or
// destruction without commit, nothing is under the final name. The temporary
// name starts with SafeSave::temporaryPrefix(), so a run that was killed
// leaves something the next run in that folder recognises and removes. A
// symbolic link at the final name is replaced, never written through.
class SaveFile
{
public:
    explicit SaveFile(const QString &fileName);
    ~SaveFile();
    SaveFile(const SaveFile &) = delete;
    SaveFile &operator=(const SaveFile &) = delete;

    bool open();
    // The open temporary file, to write to; null before open().
    QFileDevice *device() const;
    // Puts the file under its name; false, with errorString(), when any write
    // failed or the rename did.
    bool commit();
    // Drops the temporary file.
    void cancel();

    QString fileName() const { return m_fileName; }
    // The system's words for the failure, without the file name.
    QString errorString() const { return m_error; }

private:
    const QString m_fileName;
    std::unique_ptr<QTemporaryFile> m_file;
    QString m_error;
};

#endif // SAVEFILE_H
