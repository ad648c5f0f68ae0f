#pragma once
// Bases of the readers and writers of data objects and the status their Update returns.

#include <memory>
#include <string>
#include <utility>

#include "dataobjects/data_object.h"

// Outcome of one Update: made on the heap and handed to the caller in a shared_ptr.
struct ProcessStatus {
  ProcessStatus(bool success, std::string processName, std::string message)
      : m_success(success), m_processName(std::move(processName)), m_message(std::move(message)) {}

  bool m_success;
  std::string m_processName; // copy of the producing process object's m_className
  std::string m_message;     // empty on success
};

class INeuronProcessObject {
public:
  INeuronProcessObject() = default;
  explicit INeuronProcessObject(std::string className) : m_className(std::move(className)) {}
  INeuronProcessObject(const INeuronProcessObject&) = delete;
  INeuronProcessObject& operator=(const INeuronProcessObject&) = delete;
  // Members go in reverse order: the output, then the input, then the name.
  virtual ~INeuronProcessObject() = default;

  virtual std::shared_ptr<ProcessStatus> Update() = 0;
  // Replaces the input; the previous input loses this reference.
  virtual void SetInput(std::shared_ptr<INeuronDataObject> input) { m_input = std::move(input); }
  // A second shared reference to the output; the process object keeps its own.
  virtual std::shared_ptr<INeuronDataObject> GetOutput() = 0;
  // Hands the output to the caller and empties m_output.
  virtual std::shared_ptr<INeuronDataObject> ReleaseOutput() = 0;

  std::string m_className;
  std::shared_ptr<INeuronDataObject> m_input;
  std::shared_ptr<INeuronDataObject> m_output;
};

// File-handling process object.
class INeuronIO : public INeuronProcessObject {
public:
  using INeuronProcessObject::INeuronProcessObject;

  virtual bool SetInputFileName(const std::string& fileName) = 0;
  virtual bool SetOutputFileName(const std::string& fileName) = 0;
};
