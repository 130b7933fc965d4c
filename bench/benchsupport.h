#ifndef BENCHSUPPORT_H
#define BENCHSUPPORT_H

#include "certificatebatch.h"

#include <QImage>
#include <QString>

class CertificateJob;
struct CertificateReport;

// What every benchmark program needs: the same template, memory and timing
// figures measured one way, and a job run to its end.
namespace BenchSupport {

// Peak resident memory of this process, in kB; -1 where the system does not tell.
qint64 peakResidentKb();

// A certificate template of the accepted size, light with a plain band for the name.
QImage sampleTemplate();
// The same, saved as a quality-90 JPEG as design tools write them.
bool writeTemplate(const QString &fileName);

// Reads the list and decodes the template into `options`, as the window
// takes them in; false when either is refused.
bool takeIn(const QString &listFile, const QString &templateFile,
            CertificateBatch::Options &options);

// Runs `job` to its end in this thread's event loop.
CertificateReport runToEnd(CertificateJob &job);

// The floor: one encoding of a finished canvas at the default quality, on
// one core, in ms.
double floorMs(const QString &templateFile);

// The middle one of `values` (the upper middle of an even count); this
// machine's disk and cores vary from one run to the next.
double median(QList<double> values);

} // namespace BenchSupport

#endif // BENCHSUPPORT_H
