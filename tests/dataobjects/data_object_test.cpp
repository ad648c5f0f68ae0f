/*
 * Tests ownership between a process object and its data with a toy reader. The reader shares its
 * output until ReleaseOutput hands it over, and it holds its input until another replaces it. Weak
 * pointers watch the lifetimes without extending them.
 */
#include <gtest/gtest.h>

#include <memory>

#include "dataobjects/process_object.h"

namespace {

struct ToyData : INeuronDataObject {
  ToyData() : INeuronDataObject("Toy") {}
  bool IsEmpty() const override { return true; }
};

// A minimal reader: owns its output, names itself as the producer.
struct ToyReader : INeuronIO {
  ToyReader() : INeuronIO("ToyReader") {
    m_output = std::make_shared<ToyData>();
    // The output points back to its producer, so the link has to be cut before the output can
    // outlive the reader.
    m_output->SetProcessObject(this);
  }
  std::shared_ptr<ProcessStatus> Update() override {
    return std::make_shared<ProcessStatus>(true, m_className, "");
  }
  std::shared_ptr<INeuronDataObject> GetOutput() override { return m_output; }
  std::shared_ptr<INeuronDataObject> ReleaseOutput() override {
    // Clears the producer first, then moves the pointer out, which leaves m_output null. The check
    // makes a second call return null instead of dereferencing it.
    if (m_output) m_output->ReleaseProcessObject();
    return std::move(m_output);
  }
  bool SetInputFileName(const std::string&) override { return false; }
  bool SetOutputFileName(const std::string&) override { return false; }
};

} // namespace

TEST(ProcessObject, StatusAndOutputHandOver) {
  auto reader = std::make_shared<ToyReader>();
  auto status = reader->Update();
  EXPECT_TRUE(status->m_success);
  EXPECT_EQ(status->m_processName, "ToyReader");
  EXPECT_TRUE(status->m_message.empty());

  std::weak_ptr<INeuronDataObject> watched = reader->GetOutput();
  EXPECT_EQ(watched.lock()->GetProcessObject(), reader.get());
  auto released = reader->ReleaseOutput();
  EXPECT_FALSE(reader->m_output);
  // With the link cleared, destroying the reader below cannot leave the output pointing at a dead
  // object.
  EXPECT_EQ(released->GetProcessObject(), nullptr);
  reader.reset();
  EXPECT_FALSE(watched.expired()); // the caller owns it now
}

TEST(ProcessObject, InputIsSharedAndReplaced) {
  auto reader = std::make_shared<ToyReader>();
  auto first = std::make_shared<ToyData>();
  std::weak_ptr<INeuronDataObject> firstWatch = first;
  reader->SetInput(first);
  first.reset();
  // After first.reset() the reader is the only owner, so expiry after the next SetInput shows that
  // no other reference was kept.
  EXPECT_FALSE(firstWatch.expired());
  reader->SetInput(std::make_shared<ToyData>());
  EXPECT_TRUE(firstWatch.expired());

  // Destroying the process object releases an output nobody else shares.
  std::weak_ptr<INeuronDataObject> output = reader->m_output;
  reader.reset();
  EXPECT_TRUE(output.expired());
}
