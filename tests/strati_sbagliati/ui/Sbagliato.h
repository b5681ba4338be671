// Wrong on purpose: Qt, from the windows written on our class library.
#include <QWidget>
