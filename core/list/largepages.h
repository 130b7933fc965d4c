#ifndef LARGEPAGES_H
#define LARGEPAGES_H

#include <QtGlobal>

// Fresh memory is faulted in a page at a time, and a list of a million lines
// fills a few hundred MB of it: in 2 MB pages that goes several times
// faster. Only for large buffers, about to be written.
namespace LargePages {

void prefer(const void *data, qsizetype bytes);

// Room for `count` items at least, in large pages when it is a lot of them.
template <typename Container> void reserve(Container &container, qsizetype count)
{
    if (qsizetype(container.capacity()) >= count)
        return;
    container.reserve(count);
    prefer(container.data(),
           qsizetype(container.capacity()) * qsizetype(sizeof(*container.data())));
}

} // namespace LargePages

#endif // LARGEPAGES_H
