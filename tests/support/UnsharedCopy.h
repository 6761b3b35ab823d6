#pragma once
// A copy of a Qt container with data of its own, for the recorders and fakes that hand out what
// other threads append to them under a lock. A plain copy shares the container's data: once the
// reader lets go of it, the owner's next append changes that data in place, deciding so from a
// reference count it reads without ordering, and races with whatever the reader did with it
// (ThreadSanitizer reports it). The elements themselves stay shared; nobody changes them in place.

template <class Container>
Container unsharedCopy(const Container& container)
{
    Container copy = container;
    copy.detach();
    return copy;
}
