#include "fontcoverage.h"

#include "certificaterenderer.h"

#include <QGlyphRun>
#include <QTextLayout>

bool hasUncoveredCharacter(const QString &text, const QFont &font)
{
    // Shaped as it is drawn, so joiners, marks and variation selectors count
    // only when they really turn into a missing glyph.
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun &run : layout.glyphRuns()) {
        // Glyph 0 is the font's "missing character" box.
        if (run.glyphIndexes().contains(0))
            return true;
    }
    return false;
}

bool nameHasUncoveredCharacter(const QString &name)
{
    return hasUncoveredCharacter(
        name, CertificateRenderer::nameFont(CertificateRenderer::largestPointSize));
}
