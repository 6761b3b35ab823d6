#include "VirtualRingBuffer.h"

#include <sys/mman.h>
#include <unistd.h>

std::unique_ptr<VirtualRingBuffer> VirtualRingBuffer::make(size_t length)
{
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    if (length == 0 || length > (size_t(1) << 30))
        return nullptr;
    length = (length + page - 1) / page * page;

    const int fd = ::memfd_create("quor-ring", MFD_CLOEXEC);
    if (fd < 0)
        return nullptr;
    if (::ftruncate(fd, off_t(length)) != 0) {
        ::close(fd);
        return nullptr;
    }
    // The whole span is reserved first and both halves are mapped over the reservation, so no
    // other mapping can slip in between them.
    void* span = ::mmap(nullptr, 2 * length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (span == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    char* base = static_cast<char*>(span);
    const bool mapped =
        ::mmap(base, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0) == base
        && ::mmap(base + length, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0) == base + length;
    ::close(fd); // the mappings keep the pages
    if (!mapped) {
        ::munmap(base, 2 * length);
        return nullptr;
    }
    return std::unique_ptr<VirtualRingBuffer>(new VirtualRingBuffer(base, length));
}

VirtualRingBuffer::~VirtualRingBuffer()
{
    ::munmap(m_buffer, 2 * m_length);
}

void VirtualRingBuffer::empty()
{
    m_written.store(0, std::memory_order_release);
    m_read.store(0, std::memory_order_release);
}

bool VirtualRingBuffer::isEmpty() const
{
    return m_written.load(std::memory_order_acquire) == m_read.load(std::memory_order_acquire);
}

size_t VirtualRingBuffer::lengthAvailableToRead(const char** pointer) const
{
    const size_t read = m_read.load(std::memory_order_relaxed);
    const size_t available = m_written.load(std::memory_order_acquire) - read;
    *pointer = available ? m_buffer + read % m_length : nullptr;
    return available;
}

void VirtualRingBuffer::didReadLength(size_t length)
{
    // Release: the writer may reuse these bytes only after the reader is done with them.
    m_read.store(m_read.load(std::memory_order_relaxed) + length, std::memory_order_release);
}

size_t VirtualRingBuffer::lengthAvailableToWrite(char** pointer) const
{
    const size_t written = m_written.load(std::memory_order_relaxed);
    const size_t available = m_length - (written - m_read.load(std::memory_order_acquire));
    *pointer = available ? m_buffer + written % m_length : nullptr;
    return available;
}

void VirtualRingBuffer::didWriteLength(size_t length)
{
    // Release: the reader sees the bytes before it sees the count that offers them.
    m_written.store(m_written.load(std::memory_order_relaxed) + length, std::memory_order_release);
}
