#ifndef SINGLEINSTANCECHECKER_H
#define SINGLEINSTANCECHECKER_H

#include <QObject>
#include <QSharedMemory>

// Holds the one-byte shared segment "BREVANTO" for as long as this instance runs.
class SingleInstanceChecker : public QObject
{
    Q_OBJECT

public:
    explicit SingleInstanceChecker(QObject *parent = nullptr);
    ~SingleInstanceChecker() override;

    bool isAnotherInstanceRunning();

private:
    QSharedMemory sharedMemory;
};

#endif // SINGLEINSTANCECHECKER_H
