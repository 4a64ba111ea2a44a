#include "fake_jni.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "scribix_exports.h"

namespace {

constexpr std::size_t kSlotCount = sizeof(JNINativeInterface_) / sizeof(void*);
static_assert(sizeof(JNINativeInterface_) % sizeof(void*) == 0);

// Any slot the library has no business calling. It cannot return: under the
// standard-call convention it does not know how many argument bytes to remove.
[[noreturn]] void unexpectedJniCall(std::size_t slot) {
    std::fprintf(stderr, "FATAL: the library called JNI function slot %u, which it must not use\n",
                 static_cast<unsigned>(slot));
    std::fflush(stderr);
    // _Exit runs no static destructors or exit handlers and need not flush streams, hence the
    // explicit flush before it.
    std::_Exit(3);
}

// A trap receives no slot number when it is called, so each slot gets its own instantiation with
// the index built in.
template <std::size_t Slot>
void JNICALL unexpectedSlot() {
    unexpectedJniCall(Slot);
}

template <std::size_t... Slots>
void fillUnexpected(JNINativeInterface_& table, std::index_sequence<Slots...>) {
    auto* bytes = reinterpret_cast<unsigned char*>(&table);
    ((void)[&] {
        void (JNICALL* trap)() = &unexpectedSlot<Slots>;
        // The table's members have different function pointer types, so the trap's address is
        // copied in as raw bytes at the slot's offset.
        std::memcpy(bytes + Slots * sizeof(void*), &trap, sizeof(void*));
    }(), ...);
}

// References are the fake JVM's addresses with these bits flipped: above bit 31 where
// pointers are 8 bytes (user addresses never use the top bits), none where they are 4.
constexpr uintptr_t kReferenceTag = static_cast<uintptr_t>(UINT64_C(0x5C00000000000000));

[[noreturn]] void fatal(const char* what) {
    std::fprintf(stderr, "FATAL: %s\n", what);
    std::fflush(stderr);
    std::_Exit(3);
}

template <typename Reference>
Reference referenceTo(void* object) {
    return reinterpret_cast<Reference>(reinterpret_cast<uintptr_t>(object) ^ kReferenceTag);
}

// The object behind a reference the fake JVM handed out; a reference whose tag is gone
// (cut to 32 bits on the way) ends the test program.
template <typename Object>
Object* objectOf(const void* reference) {
    const auto bits = reinterpret_cast<uintptr_t>(reference);
    // An object at 0x7F0012345678 is handed out as 0x5C007F0012345678; cut to 32 bits it comes
    // back as 0x12345678, without the tag, and is refused. So is a null reference. Where pointers
    // are 4 bytes the tag is 0 and this test lets everything through.
    if ((bits & kReferenceTag) != kReferenceTag) {
        fatal("the library passed a JNI reference that the JVM never handed out "
              "(cut to 32 bits?)");
    }
    return reinterpret_cast<Object*>(bits ^ kReferenceTag);
}

// Environment blocks are kept for the next FakeJni rather than given back: a fuzzer makes a
// FakeJni for every step of every input, and mapping a fresh block each time cost more
// than everything else it does.
std::mutex spareBlocksLock;
std::vector<void*> spareBlocks;

void* takeEnvironmentBlock(std::size_t bytes) {
    {
        const std::lock_guard<std::mutex> hold(spareBlocksLock);
        if (!spareBlocks.empty()) {
            void* block = spareBlocks.back();
            spareBlocks.pop_back();
            return block;
        }
    }
    return highAddressBlock(bytes);
}

void keepEnvironmentBlock(void* block) {
    const std::lock_guard<std::mutex> hold(spareBlocksLock);
    spareBlocks.push_back(block);
}

}  // namespace

FakeJni& FakeJni::of(JNIEnv* env) { return *reinterpret_cast<EnvRecord*>(env)->owner; }

jintArray FakeJni::arrayRef(FakeIntArray& array) { return referenceTo<jintArray>(&array); }

struct FakeJniFunctions {
    // The returned reference points into the calls vector, so it holds only until the next call is
    // recorded. Handlers fill in their details through it straight away.
    static JniCall& record(JNIEnv* env, const char* function) {
        FakeJni& jni = FakeJni::of(env);
        JniCall call;
        call.function = function;
        jni.calls.push_back(call);
        return jni.calls.back();
    }

    static void JNICALL ExceptionDescribe(JNIEnv* env) {
        record(env, "ExceptionDescribe");
        FakeJni& jni = FakeJni::of(env);
        // Describing prints the pending exception and, as in a JVM, clears it.
        if (!jni.pendingException.empty()) {
            jni.described.push_back(jni.pendingException);
        }
        jni.pendingException.clear();
        jni.pendingMessage.clear();
    }

    static void JNICALL ExceptionClear(JNIEnv* env) {
        record(env, "ExceptionClear");
        FakeJni& jni = FakeJni::of(env);
        jni.pendingException.clear();
        jni.pendingMessage.clear();
    }

    static jclass JNICALL FindClass(JNIEnv* env, const char* name) {
        JniCall& call = record(env, "FindClass");
        call.text = name;
        FakeJni& jni = FakeJni::of(env);
        const bool isScribixException = std::strcmp(name, "brelo/tablet/ScribixException") == 0;
        // The script can make only this one class lookup fail; any other name is found.
        if (isScribixException && !jni.exceptionClassFound) {
            jni.pendingException = "java/lang/NoClassDefFoundError";
            jni.pendingMessage = name;
            return nullptr;
        }
        // A local reference, left to the JVM: it lives as long as this fake JVM.
        jni.classes_.emplace_back(name);
        // A deque does not move its elements when it grows at the end, so references handed out
        // earlier stay valid. In a vector they could dangle.
        return referenceTo<jclass>(&jni.classes_.back());
    }

    static jint JNICALL ThrowNew(JNIEnv* env, jclass cls, const char* message) {
        JniCall& call = record(env, "ThrowNew");
        call.text = message;
        call.object = cls;
        FakeJni& jni = FakeJni::of(env);
        // A class reference leads to the name string that FindClass stored, and that name becomes
        // the pending exception.
        jni.pendingException = *objectOf<std::string>(cls);
        jni.pendingMessage = message;
        return 0;
    }

    static jsize JNICALL GetArrayLength(JNIEnv* env, jarray array) {
        JniCall& call = record(env, "GetArrayLength");
        call.object = array;
        return static_cast<jsize>(objectOf<FakeIntArray>(array)->elements.size());
    }

    static jint* JNICALL GetIntArrayElements(JNIEnv* env, jintArray array, jboolean* isCopy) {
        JniCall& call = record(env, "GetIntArrayElements");
        call.object = array;
        call.isCopyRequested = isCopy != nullptr;
        FakeJni& jni = FakeJni::of(env);
        auto* fake = objectOf<FakeIntArray>(array);
        // A failed get leaves an exception pending and hands out nothing, so the outstanding count
        // stays as it was and no release is due.
        if (!fake->elementsAvailable) {
            jni.pendingException = "java/lang/OutOfMemoryError";
            return nullptr;
        }
        if (isCopy != nullptr) {
            *isCopy = JNI_TRUE;
        }
        // There is one copy buffer for the whole fake JVM. A second get before the release
        // replaces the first copy, so arrays have to be fetched and released one at a time.
        jni.copy_ = fake->elements;
        jni.copy_.push_back(0x5EA1ED);   // one past the end: a write there is caught
        jni.copiedFrom_ = fake;
        ++jni.outstandingElements;
        return jni.copy_.data();
    }

    static void JNICALL ReleaseIntArrayElements(JNIEnv* env, jintArray array, jint* elements,
                                                jint mode) {
        JniCall& call = record(env, "ReleaseIntArrayElements");
        call.object = array;
        call.mode = mode;
        FakeJni& jni = FakeJni::of(env);
        auto* fake = objectOf<FakeIntArray>(array);
        // The pointer must be the start of the current copy and the array the one it was taken
        // from; otherwise the write-back below would put one array's values into another.
        if (elements != jni.copy_.data() || fake != jni.copiedFrom_) {
            std::fprintf(stderr, "FATAL: released elements that this array did not give\n");
            std::_Exit(3);
        }
        if (jni.copy_.back() != 0x5EA1ED) {
            std::fprintf(stderr, "FATAL: the library wrote past the end of a Java array\n");
            std::_Exit(3);
        }
        if (mode == 0 || mode == JNI_COMMIT) {
            // The end guard is left out: for an array of 3 elements the copy holds 4 values and
            // the first 3 go back. With JNI_ABORT nothing is written and the changes are dropped.
            std::copy(jni.copy_.begin(), jni.copy_.end() - 1, fake->elements.begin());
        }
        // JNI_COMMIT writes back but leaves the buffer with the caller, so the get still counts as
        // outstanding until a release with another mode.
        if (mode != JNI_COMMIT) {
            --jni.outstandingElements;
        }
    }
};

FakeJni::FakeJni()
    : envRecord_(static_cast<EnvRecord*>(takeEnvironmentBlock(sizeof(EnvRecord)))), table_{} {
    if (sizeof(void*) > 4 && (reinterpret_cast<uintptr_t>(envRecord_) >> 31) == 0) {
        fatal("the JNIEnv block is below 2 GiB; it must lie above bit 31");
    }
    new (envRecord_) EnvRecord{};
    fillUnexpected(table_, std::make_index_sequence<kSlotCount>{});
    table_.ExceptionDescribe = &FakeJniFunctions::ExceptionDescribe;
    table_.ExceptionClear = &FakeJniFunctions::ExceptionClear;
    table_.FindClass = &FakeJniFunctions::FindClass;
    table_.ThrowNew = &FakeJniFunctions::ThrowNew;
    table_.GetArrayLength = &FakeJniFunctions::GetArrayLength;
    table_.GetIntArrayElements = &FakeJniFunctions::GetIntArrayElements;
    table_.ReleaseIntArrayElements = &FakeJniFunctions::ReleaseIntArrayElements;
    envRecord_->env.functions = &table_;
    envRecord_->owner = this;
}

FakeJni::~FakeJni() {
    envRecord_->~EnvRecord();
    keepEnvironmentBlock(envRecord_);
}

std::vector<std::string> FakeJni::functionNames() const {
    std::vector<std::string> names;
    for (const JniCall& call : calls) {
        names.push_back(call.function);
    }
    return names;
}
