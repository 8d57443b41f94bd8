#pragma once
// The change signal of a state object.
//
// moc cannot read Chinese identifiers, so state objects with Chinese names
// are plain classes that each own a Notifier and call notify(field) when a
// published value changes; `field` is an enumerator of that state object.
// Views connect with a context object and a lambda:
//
//   QObject::connect(&state.notifier(), &Notifier::changed, this, [this](int field) { ... });
//
// The context disconnects the lambda when the view goes away. Notify on the
// state object's own (main) thread, so that connected lambdas run there.

#include <QObject>

namespace velmora {

class Notifier : public QObject {
    Q_OBJECT

public:
    explicit Notifier(QObject* parent = nullptr);

    void notify(int field);

signals:
    void changed(int field);
};

}  // namespace velmora
