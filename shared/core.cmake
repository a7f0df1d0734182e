# Core utilities: status codes, error and log channel, prompt service, paths, search expressions, file times.
target_sources(qzShared_objects PRIVATE
  src/ThreadReceiver.h
  src/ErrorMessage.cpp
  src/PromptService.cpp
  src/CaseFold.cpp
  src/FileTime.cpp
)
