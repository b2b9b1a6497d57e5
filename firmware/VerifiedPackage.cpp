/*
 * Moves the members in once and then only searches them, so pointers from findMember stay valid
 * while the package lives.
 */
#include "VerifiedPackage.h"

VerifiedPackage::VerifiedPackage (int packageVersion, std::vector<Member> packageMembers)
    : version (packageVersion), members (std::move (packageMembers))
{
    jassert (version >= 0);
}

const VerifiedPackage::Member* VerifiedPackage::findMember (const juce::String& name) const
{
    for (const auto& member : members)
        if (member.name == name)
            return &member;

    return nullptr;
}
