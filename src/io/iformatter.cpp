/*
 * Keeps one process-wide table from format type to factory function and makes formatters from it.
 * The static IFormatter functions all go through registry(), whose table is guarded by a mutex.
 * Creating a formatter copies the factory under the lock and calls it after the lock is released.
 */
#include <ornCommon/io/csvformatter.h>
#include <ornCommon/io/iformatter.h>
#include <ornCommon/io/jsonformatter.h>

#include <QtCore/QHash>
#include <QtCore/QMutex>

namespace ORN {
namespace Common {
namespace IO {

namespace {

class FormatterRegistry
{
public:
    FormatterRegistry()
    {
        m_factories.insert(int(FormatterType::Csv),
                           [](QIODevice &device) { return new CsvFormatter(device); });
        m_factories.insert(int(FormatterType::Json),
                           [](QIODevice &device) { return new JsonFormatter(device); });
    }

    // A copy, so that the factory runs outside the lock and may itself use the registry.
    IFormatter::Factory factory(FormatterType type) const
    {
        QMutexLocker locker(&m_mutex);
        // An unknown type yields an empty function, which createFormatter() turns into a null
        // result.
        return m_factories.value(int(type));
    }

    void insert(FormatterType type, IFormatter::Factory factory)
    {
        QMutexLocker locker(&m_mutex);
        if (factory)
            m_factories.insert(int(type), std::move(factory));
        else
            m_factories.remove(int(type));
    }

    bool remove(FormatterType type)
    {
        QMutexLocker locker(&m_mutex);
        return m_factories.remove(int(type)) > 0;
    }

    bool contains(FormatterType type) const
    {
        QMutexLocker locker(&m_mutex);
        return m_factories.contains(int(type));
    }

private:
    // Not recursive, so no method here may call another locking one while it holds the lock.
    mutable QMutex m_mutex;
    // Keyed by int, so application values without a named enumerator work as well.
    QHash<int, IFormatter::Factory> m_factories;
};

FormatterRegistry &registry()
{
    // Built on first use, with initialization that C++ makes thread-safe, so the built-in formats
    // are present before any lookup or replacement.
    static FormatterRegistry instance;
    return instance;
}

} // namespace

IFormatter::~IFormatter() = default;

QString IFormatter::errorString() const
{
    return QString();
}

IFormatter *IFormatter::createFormatter(FormatterType type, QIODevice &device)
{
    const Factory factory = registry().factory(type);
    return factory ? factory(device) : nullptr;
}

void IFormatter::registerFormatter(FormatterType type, Factory factory)
{
    registry().insert(type, std::move(factory));
}

bool IFormatter::unregisterFormatter(FormatterType type)
{
    return registry().remove(type);
}

bool IFormatter::hasFormatter(FormatterType type)
{
    return registry().contains(type);
}

} // namespace IO
} // namespace Common
} // namespace ORN
