#pragma once
// Base of every loaded or computed data object (volumes, shapes, trees).
// Data objects are always held by std::shared_ptr; the producer pointer never owns.

#include <string>

class INeuronProcessObject;

class INeuronDataObject {
public:
  INeuronDataObject() = default;
  explicit INeuronDataObject(std::string objectName) : m_objectName(std::move(objectName)) {}
  virtual ~INeuronDataObject() = default;

  // True when the object holds no data; each data class says what that means.
  virtual bool IsEmpty() const = 0;

  virtual void SetProcessObject(INeuronProcessObject* processObject) { m_processObject = processObject; }
  virtual INeuronProcessObject* GetProcessObject() const { return m_processObject; }
  virtual void ReleaseProcessObject() { m_processObject = nullptr; }

  std::string m_objectName;
  int m_dataType = 0;                              // tag set by the volumes; nothing reads it
  INeuronProcessObject* m_processObject = nullptr; // the producer while it lives, or none
};
