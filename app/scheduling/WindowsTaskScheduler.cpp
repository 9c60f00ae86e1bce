/*
 * Registers, looks up and deletes the daily job in the Task Scheduler over COM. state(), set() and
 * remove() each open a Connection of their own, which sets up COM and fetches the root folder, and
 * then address the task by the name that taskDefinition::taskName() makes from the id. Failed
 * calls become EScheduleError through check(), but a task that is not there is an ordinary answer
 * to state() and remove(). The small owner classes give back references and strings even when an
 * exception leaves a method.
 */
#include "WindowsTaskScheduler.h"

#include "Exceptions.h"
#include "TaskDefinition.h"

// windows.h first: the COM headers build on it.
// clang-format off
#include <windows.h>
#include <oleauto.h>
#include <taskschd.h>
// clang-format on

namespace vellmora {

using namespace Qt::Literals::StringLiterals;

namespace {

// Owns one reference to a COM object.
template <typename Interface> class ComPointer
{
public:
    ComPointer() = default;
    ~ComPointer()
    {
        if (m_pointer)
            m_pointer->Release();
    }
    ComPointer(const ComPointer &) = delete;
    ComPointer &operator=(const ComPointer &) = delete;

    Interface *operator->() const { return m_pointer; }
    Interface *get() const { return m_pointer; }
    // For the functions that hand out a new reference.
    Interface **out() { return &m_pointer; }
    void **outVoid() { return reinterpret_cast<void **>(&m_pointer); }

private:
    // Null until a call fills it. out() and outVoid() give away the address without releasing what
    // is held, so an object may be filled only once.
    Interface *m_pointer = nullptr;
};

// Owns one BSTR.
class Bstr
{
public:
    Bstr() = default;
    explicit Bstr(const QString &text)
        : m_text(SysAllocStringLen(reinterpret_cast<const OLECHAR *>(text.utf16()),
                                   static_cast<UINT>(text.size())))
    {
        if (!m_text)
            throw EOutOfResources(u"Out of memory"_s);
    }
    // SysFreeString accepts null, so a Bstr that was never filled needs no test.
    ~Bstr() { SysFreeString(m_text); }
    Bstr(const Bstr &) = delete;
    Bstr &operator=(const Bstr &) = delete;

    BSTR get() const { return m_text; }
    BSTR *out() { return &m_text; }
    QString text() const
    {
        // The length comes from the BSTR itself, and is 0 for a null one, which therefore reads as
        // empty text.
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(m_text),
                                  static_cast<qsizetype>(SysStringLen(m_text)));
    }

private:
    BSTR m_text = nullptr;
};

// COM for this thread for as long as the object lives; a thread on which Qt
// set it up already keeps it as it is.
class ComApartment
{
public:
    ComApartment() : m_result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComApartment()
    {
        // S_FALSE, for a thread already set up in the same mode, is a success too and needs its
        // own CoUninitialize. RPC_E_CHANGED_MODE is a failure: COM stays usable, but this object
        // added nothing to undo.
        if (SUCCEEDED(m_result))
            CoUninitialize();
    }
    ComApartment(const ComApartment &) = delete;
    ComApartment &operator=(const ComApartment &) = delete;

private:
    HRESULT m_result;
};

QString systemText(HRESULT result)
{
    wchar_t *buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    QString text;
    if (length > 0 && buffer)
        text = QString::fromWCharArray(buffer, static_cast<qsizetype>(length)).trimmed();
    // FormatMessageW allocated the buffer itself, so it goes back through LocalFree, which accepts
    // null when no message was found.
    LocalFree(buffer);
    // The cast to DWORD comes first, because a failed HRESULT is negative and would widen to 16
    // hex digits: E_ACCESSDENIED shows as 0x80070005.
    const QString code = u"0x%1"_s.arg(static_cast<qulonglong>(static_cast<DWORD>(result)), 8, 16,
                                         QChar(u'0'));
    return text.isEmpty() ? u"error "_s + code : text + u" ("_s + code + u')';
}

void check(HRESULT result, const QString &what)
{
    if (FAILED(result))
        throw EScheduleError(u"Task Scheduler: %1: %2"_s.arg(what, systemText(result)));
}

bool isNotFound(HRESULT result)
{
    return result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
           result == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
}

// The scheduler of the logged-on user and its root folder, connected.
class Connection
{
public:
    Connection()
    {
        check(CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                               m_service.outVoid()),
              u"cannot be reached"_s);
        // Empty variants for server, user, domain and password mean the local computer and the
        // current user's token.
        VARIANT none;
        VariantInit(&none);
        check(m_service->Connect(none, none, none, none), u"cannot be connected to"_s);
        const Bstr root(u"\\"_s);
        check(m_service->GetFolder(root.get(), m_folder.out()), u"no root folder"_s);
    }

    ITaskFolder *folder() const { return m_folder.get(); }

private:
    // Must stay the first member: members are destroyed in reverse order, so both interfaces are
    // released before COM is closed for the thread. This holds too when the constructor throws
    // halfway.
    ComApartment m_apartment;
    ComPointer<ITaskService> m_service;
    ComPointer<ITaskFolder> m_folder;
};

} // namespace

ScheduleState WindowsTaskScheduler::state(const QString &id) const
{
    ScheduleState state;
    state.kind = u"Windows' Task Scheduler"_s;
    state.where =
        u"the task \""_s + taskDefinition::taskName(id) + u"\" of Windows' Task Scheduler"_s;
    const Connection connection;
    const Bstr name(taskDefinition::taskName(id));
    ComPointer<IRegisteredTask> task;
    const HRESULT found = connection.folder()->GetTask(name.get(), task.out());
    // Only kind and where are filled in for a missing task; the other fields keep their defaults.
    if (isNotFound(found))
        return state;
    check(found, u"the task cannot be read"_s);
    VARIANT_BOOL enabled = VARIANT_TRUE;
    // Wine answers E_NOTIMPL here; its tasks are all enabled.
    if (const HRESULT result = task->get_Enabled(&enabled); result != E_NOTIMPL)
        check(result, u"the task cannot be read"_s);
    Bstr xml;
    check(task->get_Xml(xml.out()), u"the task cannot be read"_s);
    if (const std::optional<QTime> time = taskDefinition::triggerTime(xml.text())) {
        // A disabled task still reports its time, but counts as off.
        state.on = enabled != VARIANT_FALSE;
        state.time = *time;
        return state;
    }
    // Wine keeps the task but gives back neither its XML's triggers nor a
    // trigger collection (E_NOTIMPL): the task is there, its time unknown.
    ComPointer<ITaskDefinition> definition;
    check(task->get_Definition(definition.out()), u"the task cannot be read"_s);
    ComPointer<ITriggerCollection> triggers;
    check(definition->get_Triggers(triggers.out()), u"the task cannot be read"_s);
    LONG count = 0;
    // When the trigger count can be read, on becomes false whatever the count is: triggerTime()
    // found no time in the XML, so the task does not pass as the daily job.
    state.on = triggers->get_Count(&count) == E_NOTIMPL && enabled != VARIANT_FALSE;
    return state;
}

void WindowsTaskScheduler::set(const ScheduledJob &job)
{
    const Connection connection;
    const Bstr name(taskDefinition::taskName(job.id));
    const Bstr xml(taskDefinition::xml(job, QDate::currentDate()));
    VARIANT none;
    VariantInit(&none);
    // Registering replaces an older task of the same name in one step.
    ComPointer<IRegisteredTask> task;
    // The empty user and password belong to TASK_LOGON_INTERACTIVE_TOKEN, which has to agree with
    // the LogonType that the XML names.
    check(connection.folder()->RegisterTask(name.get(), xml.get(), TASK_CREATE_OR_UPDATE, none,
                                            none, TASK_LOGON_INTERACTIVE_TOKEN, none, task.out()),
          u"the task cannot be registered"_s);
}

void WindowsTaskScheduler::remove(const QString &id)
{
    const Connection connection;
    const Bstr name(taskDefinition::taskName(id));
    const HRESULT result = connection.folder()->DeleteTask(name.get(), 0);
    // Deleting a task that is already gone succeeds, so remove() can be repeated.
    if (!isNotFound(result))
        check(result, u"the task cannot be deleted"_s);
}

} // namespace vellmora
