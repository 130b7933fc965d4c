/*
 * Adds up the report's separate skipped and failed tallies, giving zero for empty ones.
 */
#include "certificateresult.h"

int CertificateReport::skippedCount() const
{
    int count = 0;
    for (int n : skipped)
        count += n;
    return count;
}

int CertificateReport::failedCount() const
{
    int count = 0;
    for (int n : failed)
        count += n;
    return count;
}
