/*
 * Checks the text, the catchable type and the lifetime of the exceptions that the throw helpers
 * raise. A ThrowSite supplies the operation, source and line that close a message, and the helper
 * chosen decides which standard handlers match. The thrown objects are caught as ExceptionBase and
 * also reached as std::exception, and both views must give the same text.
 */
#include "VXFramework/ObjectBase/Exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace VX {
namespace {

TEST(ExceptionTest, ResultCodeToStringWritesTheCodeInUpperCaseHex) {
    struct Case {
        HRESULT code;
        const char* text;
    };
    // The code prints as its unsigned 32-bit pattern without leading zeros: -4 becomes FFFFFFFC,
    // 0x10 becomes 10, and 0 still yields one digit.
    for (const Case& c : std::vector<Case>{{E_FAIL, "VXRESULT = 80004005"},
                                           {-4, "VXRESULT = FFFFFFFC"},
                                           {0x10, "VXRESULT = 10"},
                                           {E_INVALIDARG, "VXRESULT = 80070057"},
                                           {0, "VXRESULT = 0"}})
        EXPECT_EQ(ResultCodeToString(c.code), c.text);
}

// Which handlers catch which of the seven instances.
struct Thrower {
    const char* name;
    // Must throw afresh on each call, since the handler test raises every entry four times.
    std::function<void()> raise;
    // The two flags are the expected outcome for a handler of that standard base; both are false
    // for bad_alloc and failed_result, which belong to neither family.
    bool isRuntimeError;
    bool isLogicError;
};

// The lambdas capture site by value because they run after this function has returned and its
// local is gone.
std::vector<Thrower> Throwers() {
    const ThrowSite site{"VX::Sample::Run", "Utilities\\Sample", 7};
    return {
        {"logic_error", [=] { ThrowException<std::logic_error>(site); }, false, true},
        {"runtime_error", [=] { ThrowException<std::runtime_error>(site); }, true, false},
        {"out_of_range", [=] { ThrowException<std::out_of_range>(site); }, false, true},
        {"domain_error", [=] { ThrowException<std::domain_error>(site); }, false, true},
        {"invalid_argument", [=] { ThrowException<std::invalid_argument>(site); }, false, true},
        {"bad_alloc", [=] { ThrowException<std::bad_alloc>(site); }, false, false},
        {"failed_result", [=] { ThrowFailedResult(E_FAIL, site); }, false, false},
    };
}

TEST(ExceptionTest, HandlersCatchExactlyTheirFamily) {
    for (const Thrower& t : Throwers()) {
        SCOPED_TRACE(t.name);
        // Stays false when the exception lands in the catch-all, which is there so that a foreign
        // type does not end the test.
        bool runtime = false;
        try {
            t.raise();
        } catch (const std::runtime_error&) {
            runtime = true;
        } catch (...) {
        }
        EXPECT_EQ(runtime, t.isRuntimeError);

        bool logic = false;
        try {
            t.raise();
        } catch (const std::logic_error&) {
            logic = true;
        } catch (...) {
        }
        EXPECT_EQ(logic, t.isLogicError);

        EXPECT_THROW(t.raise(), std::exception);
        try {
            t.raise();
            // Reached only when raise returns normally; without it a helper that failed to throw
            // would pass unnoticed.
            ADD_FAILURE() << "nothing thrown";
        } catch (const ExceptionBase& e) {
            // The handler sees only the ExceptionBase part, so the standard part is reached by a
            // cast at run time. The reference form throws std::bad_cast if there is no such part,
            // which fails the test.
            const auto& standard = dynamic_cast<const std::exception&>(e);
            EXPECT_STREQ(e.What(), standard.what());
        }
    }
}

TEST(ExceptionTest, MessagesJoinKindDetailOperationSourceAndLine) {
    const ThrowSite site{"VX::LPanel::Initialize", "Controls\\Panel", 37};
    struct Case {
        std::function<void()> raise;
        const char* message;
    };
    // The parts are joined by " : ", and a missing detail leaves no empty part behind. A detail
    // that itself contains the separator is kept as it is. bad_alloc is the exception: its text is
    // fixed and carries nothing from the site.
    std::vector<Case> cases = {
        {[&] { ThrowFailedResult(E_FAIL, site); },
         "Failed Result : VXRESULT = 80004005 : VX::LPanel::Initialize : Controls\\Panel : Line "
         "37"},
        {[&] { ThrowException<std::runtime_error>(site); },
         "Runtime Error : VX::LPanel::Initialize : Controls\\Panel : Line 37"},
        {[&] { ThrowException<std::logic_error>(site, "Null Pointer : a : b"); },
         "Logic Error : Null Pointer : a : b : VX::LPanel::Initialize : Controls\\Panel : Line 37"},
        {[&] { ThrowException<std::out_of_range>(site); },
         "Out of Range : VX::LPanel::Initialize : Controls\\Panel : Line 37"},
        {[&] { ThrowException<std::domain_error>(site); },
         "Domain Error : VX::LPanel::Initialize : Controls\\Panel : Line 37"},
        {[&] { ThrowException<std::invalid_argument>(site); },
         "Invalid Argument : VX::LPanel::Initialize : Controls\\Panel : Line 37"},
        {[&] { ThrowException<std::bad_alloc>(site); }, "bad allocation"},
    };
    for (const Case& c : cases) {
        try {
            c.raise();
            ADD_FAILURE() << "nothing thrown";
        } catch (const ExceptionBase& e) {
            EXPECT_STREQ(e.What(), c.message);
        }
    }
}

TEST(ExceptionTest, ThrowIfFailedPassesSuccessAndThrowsFailure) {
    const ThrowSite site{"VX::X::Y", "Z", 1};
    // S_FALSE is a success code other than zero, so this shows that success is not tested as
    // equality with S_OK and that the code is handed back unchanged.
    EXPECT_EQ(ThrowIfFailed(S_FALSE, site), S_FALSE);
    EXPECT_THROW(ThrowIfFailed(-4, site), Exception<FailedResultException>);
}

TEST(ExceptionTest, CopiesKeepTheMessageAndDestroyThroughEitherBase) {
    // The constructor takes the finished message as it stands; the joining is done by the throw
    // helpers.
    Exception<FailedResultException> original(
        "Failed Result : VXRESULT = FFFFFFFC : f : s : Line 2");
    Exception<FailedResultException> copy(original);
    EXPECT_STREQ(copy.what(), original.what());
    EXPECT_STREQ(copy.What(), original.what());

    Exception<std::runtime_error> runtime("Runtime Error : f : s : Line 3");
    Exception<std::runtime_error> runtimeCopy = runtime;
    EXPECT_STREQ(runtimeCopy.What(), "Runtime Error : f : s : Line 3");

    // Deleting through either base destroys the whole object (ASan reports a mismatch or leak).
    ExceptionBase* asBase = new Exception<std::logic_error>("Logic Error : f : s : Line 4");
    // Deleting through this base is defined only if ExceptionBase has a virtual destructor;
    // std::exception brings its own.
    delete asBase;
    std::exception* asStandard = new Exception<std::domain_error>("Domain Error : f : s : Line 5");
    delete asStandard;
}

} // namespace
} // namespace VX
