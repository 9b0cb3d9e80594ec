#pragma once
// Qt's messages kept from the process's message handler by the thread that
// causes them, for as long as it asks, and by no other thread. Qt has one
// handler per process, so swapping it around a decoder would silence every
// thread's messages meanwhile, and two threads swapping it at once could
// leave either's in place for good. Instead one filter is put in front of
// the handler once, the first time a thread asks: it drops a message only
// when the thread that says it has asked for that kind to be dropped, and
// hands every other message to the handler that was installed before it, as
// it was. A host that installs a handler of its own later replaces the
// filter: its choice, and then it sees these messages too.

class QString;

namespace threadmessages {

enum class Kind {
    // Every message said on the thread: a decoder's or encoder's own
    // complaints (Qt's image readers, and libpng's warnings and libjpeg's
    // messages, which Qt's readers pass on as warnings).
    All,
    // Qt's "QStandardPaths: XDG_RUNTIME_DIR not set ..." as an application
    // object starts where that variable is unset.
    RuntimeDirNotice,
};

// While an instance lives, messages of its kind said on this thread are
// dropped. Instances nest.
class Dropped {
public:
    explicit Dropped(Kind kind);
    ~Dropped();
    Dropped(const Dropped&) = delete;
    Dropped& operator=(const Dropped&) = delete;

private:
    Kind m_kind;
};

} // namespace threadmessages
