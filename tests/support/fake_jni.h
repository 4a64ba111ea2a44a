// A stand-in for the JVM's side of JNI: a JNIEnv whose function table implements the
// functions the library may call, records each call, and aborts the test program on any
// other slot (its index is printed).
#pragma once

#include <jni.h>

#include <deque>
#include <string>
#include <vector>

// A Java int[] as the fake JVM holds it. Elements are handed out as a copy, as a JVM
// may do, and written back only on release with mode 0 or JNI_COMMIT.
struct FakeIntArray {
    std::vector<jint> elements;
    bool elementsAvailable = true;   // false: GetIntArrayElements gives null (out of memory)
};

struct JniCall {
    std::string function;
    std::string text;      // FindClass: class path; ThrowNew: message
    jint mode = -1;        // ReleaseIntArrayElements
    const void* object = nullptr;
    bool isCopyRequested = false;   // GetIntArrayElements: a non-null isCopy pointer
};

// Where pointers are 8 bytes, every reference the fake JVM hands out (class, array) and
// the environment pointer itself have bits set above bit 31, so a reference kept in 32
// bits anywhere fails a test (a reference is checked whenever it comes back) instead of
// passing by luck.
class FakeJni {
public:
    FakeJni();
    ~FakeJni();
    FakeJni(const FakeJni&) = delete;
    FakeJni& operator=(const FakeJni&) = delete;

    JNIEnv* env() { return &envRecord_->env; }
    // A reference to `array`, as the fake JVM hands it to a native method.
    static jintArray arrayRef(FakeIntArray& array);
    static FakeJni& of(JNIEnv* env);

    // Script.
    bool exceptionClassFound = true;
    std::string pendingException;   // class path of the pending exception, "" for none
    std::string pendingMessage;

    // Record.
    std::vector<JniCall> calls;
    std::vector<std::string> described;   // exceptions that ExceptionDescribe printed
    int outstandingElements = 0;          // gets not yet released
    std::vector<std::string> functionNames() const;

private:
    // The JNIEnv and a way back to its owner; standard layout, so the env pointer is
    // the record's address.
    struct EnvRecord {
        JNIEnv env;
        FakeJni* owner;
    };
    EnvRecord* envRecord_;   // in a block above 4 GiB where pointers are 8 bytes
    JNINativeInterface_ table_;
    std::deque<std::string> classes_;   // what FindClass handed out, by address
    std::vector<jint> copy_;
    FakeIntArray* copiedFrom_ = nullptr;

    friend struct FakeJniFunctions;
};
