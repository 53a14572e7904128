// The library's front door as a host sees it before it creates anything.

#include "tests/vst3/vst3_test_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace tarvinole::plugin::vst3::test {
namespace {

// Loads the plug-in's library as a host would and checks the factory it exports: interface ids,
// class descriptions, reference counting and object creation. The fixture holds the loaded module,
// and the tests reach the factory through it, mostly asking for the newer faces with
// queryInterface. Structures are first filled with the byte 0x5A, so a field the factory leaves
// unwritten, or text without zeros behind it, shows up in expectText8 and expectText16. References
// gained from a query or an entry point are released in the same test, because all callers share
// one static factory object.
class FactoryTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests may use the
    // factory without a null check.
    void SetUp() override { ASSERT_NE(module.factory(), nullptr) << "the bundle's library did not load"; }

    // GoogleTest builds a new fixture object for each test, so this module is constructed and
    // destroyed once per test.
    LoadedModule module;
};

// Every byte after the text of a fixed field is zero.
template <std::size_t N>
void expectText8(const char8 (&field)[N], const char* text)
{
    // EXPECT lets the check of the tail run even when the text differs. The ASSERT in the loop
    // stops at the first bad byte, but it leaves just this helper and not the calling test.
    EXPECT_STREQ(field, text);
    // The loop starts at the terminator itself. For "KESTRIVAUNE", which has 11 characters, it
    // covers index 11 up to N - 1.
    for (std::size_t i = std::strlen(text); i < N; ++i)
        ASSERT_EQ(field[i], 0) << "byte " << i << " after \"" << text << "\"";
}

// The same check for UTF-16 fields. The expected text must be plain ASCII, because its length in
// bytes is taken as the length of the field's text in 16-bit units.
template <std::size_t N>
void expectText16(const char16 (&field)[N], const char* text)
{
    EXPECT_EQ(narrow(field), text);
    for (std::size_t i = std::strlen(text); i < N; ++i)
        ASSERT_EQ(field[i], 0) << "unit " << i << " after \"" << text << "\"";
}

// Interface ids are stored as Windows GUIDs: the platform's own IUnknown id
// and a GUID built from an id's four words give the same 16 bytes.
TEST(InterfaceIdTest, IdsUseTheComByteOrder)
{
    // A GUID keeps its first three members as little-endian integers on Windows, so an id stored
    // as plain big-endian bytes would differ in the first eight bytes and fail here.
    EXPECT_EQ(std::memcmp(&IID_IUnknown, FUnknown::iid.data(), sizeof(GUID)), 0);
    const GUID component = {0xE831FF31, 0xF2D5, 0x4301, {0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02}};
    EXPECT_EQ(std::memcmp(&component, IComponent::iid.data(), sizeof(GUID)), 0);
}

// The published ids, written out as GUIDs independently of the declarations:
// a host that asks by these bytes must find the face it asks for.
struct PublishedId {
    const char* name;
    GUID guid;
    // Points at the id the interface declares, so the test compares the very bytes that
    // queryInterface receives elsewhere.
    const Uid* declared;
};

// IPluginFactory3 must stay the first entry, because the query by published id further down uses
// element 0.
const PublishedId kPublishedIds[] = {
    {"IPluginFactory3", {0x4555A2AB, 0xC123, 0x4E57, {0x9B, 0x12, 0x29, 0x10, 0x36, 0x87, 0x89, 0x31}},
     &IPluginFactory3::iid},
    {"IPlugView", {0x5BC32507, 0xD060, 0x49EA, {0xA6, 0x15, 0x1B, 0x52, 0x2B, 0x75, 0x5B, 0x29}}, &IPlugView::iid},
    {"IPlugFrame", {0x367FAF01, 0xAFA9, 0x4693, {0x8D, 0x4D, 0xA2, 0xA0, 0xED, 0x08, 0x82, 0xA3}}, &IPlugFrame::iid},
    {"IPlugViewContentScaleSupport",
     {0x65ED9690, 0x8AC4, 0x4525, {0x8A, 0xAD, 0xEF, 0x7A, 0x72, 0xEA, 0x70, 0x3F}},
     &IPlugViewContentScaleSupport::iid},
};

TEST(InterfaceIdTest, DeclaredIdsAreThePublishedOnes)
{
    for (const PublishedId& id : kPublishedIds)
        EXPECT_EQ(std::memcmp(&id.guid, id.declared->data(), sizeof(GUID)), 0) << id.name;
}

// A host that asks for the third face by its published id gets it, and can
// then hand over its context and read the Unicode class description.
TEST_F(FactoryTest, AQueryForTheThirdFaceByItsPublishedIdSucceeds)
{
    void* raw = nullptr;
    // The id is passed as raw bytes from the GUID, not through IPluginFactory3::iid, so a wrong
    // declaration cannot hide behind itself on both sides of the call.
    ASSERT_EQ(module.factory()->queryInterface(reinterpret_cast<const int8*>(&kPublishedIds[0].guid), &raw),
              kResultOk);
    auto* factory3 = static_cast<IPluginFactory3*>(raw);
    // A null context is accepted, so a host that has none to give still gets kResultOk.
    EXPECT_EQ(factory3->setHostContext(nullptr), kResultOk);
    PClassInfoW wide{};
    ASSERT_EQ(factory3->getClassInfoUnicode(0, &wide), kResultOk);
    EXPECT_EQ(narrow(wide.name), "KESTRIVAUNE");
    factory3->release();
}

TEST_F(FactoryTest, EntryPointsAnswerAndTheFactoryIsOneStaticObject)
{
    using Entry = bool(PLUGIN_API*)();
    // ExitDll is called before GetPluginFactory is looked up below, so the factory must still be
    // reachable after that call.
    for (const char* name : {"InitDll", "ExitDll"}) {
        // The step through void* avoids the warning some compilers give for a direct cast between
        // unlike function types.
        auto entry = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module.handle(), name)));
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_TRUE(entry()) << name;
    }
    using GetFactory = IPluginFactory*(PLUGIN_API*)();
    auto getFactory = reinterpret_cast<GetFactory>(
        reinterpret_cast<void*>(GetProcAddress(module.handle(), "GetPluginFactory")));
    IPluginFactory* again = getFactory();
    EXPECT_EQ(again, module.factory());
    // The entry point hands its caller a reference, which is given back here although the object
    // is the one the module already holds.
    again->release();
}

TEST_F(FactoryTest, FactoryInfoFillsEachFieldAndZeroesTheRest)
{
    PFactoryInfo info;
    std::memset(&info, 0x5A, sizeof(info));
    ASSERT_EQ(module.factory()->getFactoryInfo(&info), kResultOk);
    expectText8(info.vendor, "Kestrivaune Audio");
    EXPECT_EQ(std::strncmp(info.url, "https://", 8), 0);
    // Comparing the field with itself always matches, so what this call really tests is the zeros
    // after the text. The line above checks how the address begins.
    expectText8(info.url, info.url);
    EXPECT_EQ(std::strncmp(info.email, "mailto:", 7), 0);
    expectText8(info.email, info.email);
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
    // A null pointer must be refused before anything is written.
    EXPECT_EQ(module.factory()->getFactoryInfo(nullptr), kInvalidArgument);
}

TEST_F(FactoryTest, OneClassDescribedAlikeInAllThreeForms)
{
    IPluginFactory* factory = module.factory();
    EXPECT_EQ(factory->countClasses(), 1);

    PClassInfo info;
    std::memset(&info, 0x5A, sizeof(info));
    ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
    EXPECT_EQ(info.cardinality, PClassInfo::kManyInstances);
    expectText8(info.category, "Audio Module Class");
    expectText8(info.name, "KESTRIVAUNE");

    void* raw = nullptr;
    ASSERT_EQ(factory->queryInterface(IPluginFactory3::iid.data(), &raw), kResultOk);
    auto* factory3 = static_cast<IPluginFactory3*>(raw);

    PClassInfo2 info2;
    std::memset(&info2, 0x5A, sizeof(info2));
    ASSERT_EQ(factory3->getClassInfo2(0, &info2), kResultOk);
    // The three descriptions must carry the same class id, or a host that reads one form could not
    // create the class it found through another.
    EXPECT_EQ(std::memcmp(info2.cid, info.cid, sizeof(TUID)), 0);
    EXPECT_EQ(info2.classFlags, kSimpleModeSupported);
    expectText8(info2.subCategories, "Fx|Reverb|Distortion");
    expectText8(info2.vendor, "Kestrivaune Audio");
    expectText8(info2.version, "1.0.0");
    expectText8(info2.sdkVersion, "VST 3.7.12");

    PClassInfoW wide;
    std::memset(&wide, 0x5A, sizeof(wide));
    ASSERT_EQ(factory3->getClassInfoUnicode(0, &wide), kResultOk);
    EXPECT_EQ(std::memcmp(wide.cid, info.cid, sizeof(TUID)), 0);
    EXPECT_EQ(wide.cardinality, PClassInfo::kManyInstances);
    EXPECT_EQ(wide.classFlags, kSimpleModeSupported);
    expectText8(wide.category, "Audio Module Class");
    expectText8(wide.subCategories, "Fx|Reverb|Distortion");
    expectText16(wide.name, "KESTRIVAUNE");
    expectText16(wide.vendor, "Kestrivaune Audio");
    expectText16(wide.version, "1.0.0");
    expectText16(wide.sdkVersion, "VST 3.7.12");
    EXPECT_EQ(factory3->setHostContext(nullptr), kResultOk);
    factory3->release();
}

TEST_F(FactoryTest, ClassIndexOtherThanZeroOrNullInfoIsRefusedUntouched)
{
    void* raw = nullptr;
    ASSERT_EQ(module.factory()->queryInterface(IPluginFactory3::iid.data(), &raw), kResultOk);
    auto* factory = static_cast<IPluginFactory3*>(raw);
    // There is one class, so 1 is the first index past the end. The other two are a negative index
    // and the largest int32, which would pass a careless range check.
    for (int32 index : {1, -1, 0x7FFFFFFF}) {
        PClassInfo info;
        std::memset(&info, 0x5A, sizeof(info));
        EXPECT_EQ(factory->getClassInfo(index, &info), kInvalidArgument);
        // The member still holds the four fill bytes 0x5A, which shows that the refused call did
        // not write it.
        EXPECT_EQ(info.cardinality, 0x5A5A5A5A);
        PClassInfo2 info2{};
        EXPECT_EQ(factory->getClassInfo2(index, &info2), kInvalidArgument);
        PClassInfoW wide{};
        EXPECT_EQ(factory->getClassInfoUnicode(index, &wide), kInvalidArgument);
    }
    // Index 0 is valid here, so the null pointer alone must cause the refusal.
    EXPECT_EQ(factory->getClassInfo(0, nullptr), kInvalidArgument);
    EXPECT_EQ(factory->getClassInfo2(0, nullptr), kInvalidArgument);
    EXPECT_EQ(factory->getClassInfoUnicode(0, nullptr), kInvalidArgument);
    factory->release();
}

TEST_F(FactoryTest, QueryInterfaceOffersTheFactoryFacesOnly)
{
    IPluginFactory* factory = module.factory();
    for (const Uid* iid : {&FUnknown::iid, &IPluginFactory::iid, &IPluginFactory2::iid, &IPluginFactory3::iid}) {
        void* face = nullptr;
        ASSERT_EQ(factory->queryInterface(iid->data(), &face), kResultOk);
        // All four ids answer with the factory's own address, which is why the result can be
        // released through IPluginFactory.
        EXPECT_EQ(face, static_cast<void*>(factory));
        static_cast<IPluginFactory*>(face)->release();
    }
    // Starting from a non-null value proves that the refused query clears the pointer itself.
    void* face = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->queryInterface(IComponent::iid.data(), &face), kNoInterface);
    EXPECT_EQ(face, nullptr);
    EXPECT_EQ(factory->queryInterface(FUnknown::iid.data(), nullptr), kInvalidArgument);
}

TEST_F(FactoryTest, SurplusReleasesNeverDestroyTheFactory)
{
    IPluginFactory* factory = module.factory();
    // The module already holds a reference, so the count after this call is at least 2.
    const uint32 raised = factory->addRef();
    EXPECT_GE(raised, 2u);
    for (int i = 0; i < 5; ++i)
        factory->release();
    // After five releases the count is spent, and one more reports 0 without ending the object:
    // the next line still calls it.
    EXPECT_EQ(factory->release(), 0u);
    EXPECT_EQ(factory->countClasses(), 1);
    // A result of 2 shows that the count had been held at 1, even though the release before it
    // reported 0.
    EXPECT_EQ(factory->addRef(), 2u);
    factory->release();
    // The module's own release at the end meets a count of 1 and keeps it there.
    factory->addRef();
}

TEST_F(FactoryTest, CreateInstanceChecksArgumentsAndTheClassId)
{
    IPluginFactory* factory = module.factory();
    const Uid cid = pluginClassId(factory);
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->createInstance(nullptr, IComponent::iid.data(), &obj), kInvalidArgument);
    EXPECT_EQ(factory->createInstance(cid.data(), nullptr, &obj), kInvalidArgument);
    EXPECT_EQ(factory->createInstance(cid.data(), IComponent::iid.data(), nullptr), kInvalidArgument);

    Uid other = cid;
    // Flipping the lowest bit of the last of the 16 bytes gives an id that differs as little as
    // possible, so a comparison that stops short of the end would wrongly accept it.
    other[15] = static_cast<int8>(other[15] ^ 1);
    obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->createInstance(other.data(), IComponent::iid.data(), &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
}

TEST_F(FactoryTest, CreateInstanceHandsOutOneReferenceOrNothing)
{
    IPluginFactory* factory = module.factory();
    const Uid cid = pluginClassId(factory);

    void* obj = nullptr;
    ASSERT_EQ(factory->createInstance(cid.data(), IEditController::iid.data(), &obj), kResultOk);
    auto* controller = static_cast<IEditController*>(obj);
    // These are the 30 table parameters and the program parameter.
    EXPECT_EQ(controller->getParameterCount(), 31);
    // The result 2 means that createInstance handed over exactly one reference. The two releases
    // then count 1 and 0, and the controller must not be used after the second.
    EXPECT_EQ(controller->addRef(), 2u);
    EXPECT_EQ(controller->release(), 1u);
    EXPECT_EQ(controller->release(), 0u);

    obj = reinterpret_cast<void*>(1);
    // The class id is right this time and the wanted face is not offered, so the caller gets a
    // cleared pointer and nothing to release.
    EXPECT_EQ(factory->createInstance(cid.data(), IPlugView::iid.data(), &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
}

} // namespace
} // namespace tarvinole::plugin::vst3::test
