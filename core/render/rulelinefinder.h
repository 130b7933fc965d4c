#ifndef RULELINEFINDER_H
#define RULELINEFINDER_H

#include <QImage>
#include <QRect>

// The line a template leaves for the name: a thin horizontal rule (at most 1 %
// of the height thick, at least a quarter of the width long) that stands out
// from the page just above it, between 30 % and 75 % of the height. Of several,
// the longest; of equally long ones, the nearest the middle. A null rect when
// there is none. Reads pixels only, so it runs in any thread.
QRect findNameRule(const QImage &templateImage);

#endif // RULELINEFINDER_H
